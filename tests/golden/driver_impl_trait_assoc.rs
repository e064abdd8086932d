// `Fut` is an impl-trait associated type, also when it is defined after the
// functions; `Output` is not.
impl Tr for S {
    async fn early() -> Self::Fut { make() }
    async fn out() -> Self::Output { Vec::new() }
    type Fut = impl Future<Output = ()>;
    type Output = Vec<u8>;
}
