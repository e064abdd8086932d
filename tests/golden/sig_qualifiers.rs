// Qualifiers other than `async` stay where they are.
impl Tr for S {
    async unsafe fn f(&self) {}
    pub(crate) async fn g(&self) {}
    async unsafe extern "C" fn h(&self) {}
}
