// Impl-trait parameter types are bounded by `'corvane`.
impl Tr for S {
    async fn f(&self, a: impl Display, b: &impl Display, c: &mut impl Display, d: Vec<impl Display>, e: impl Iterator<Item = impl Display> + Send) {}
    async fn g(a: &(impl Display), b: fn() -> impl Display, c: *const impl Display) {}
}
