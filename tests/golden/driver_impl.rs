// Implementation functions never get `#[must_use]`; a non-async function
// and the other items are left alone; `Self` in the body alone is enough.
impl Tr for S {
    const K: u8 = 1;
    type Out = u8;
    #[inline]
    async fn f(&self) -> u8 { self.x }
    async fn g() -> u8 { Self::K }
    fn h(&self) -> u8 { self.x }
    m!();
}
