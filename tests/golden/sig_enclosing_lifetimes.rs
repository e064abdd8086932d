// Enclosing lifetimes the inputs name must outlive `'corvane`; those named
// only in the return type, or not at all, get nothing; `'static` is ignored.
impl<'a, 'b, 'c, T> Tr<'a, 'b> for S<'a, 'b, 'c, T> {
    async fn f(&self, x: &'a u8, y: &'a u8) -> &'b u8 { todo!() }
    async fn g(x: Wrap<'c>, y: &'static str, z: &'_ u8) {}
}
