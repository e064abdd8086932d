// A return type naming an impl-trait associated type is never written into
// the async block.
impl Tr for S {
    type Fut = impl Sized;
    type Other = u8;
    async fn bare() -> Self::Fut { make() }
    async fn nested(&self) -> Option<Self::Fut> { None }
    async fn deep(x: u8) -> Vec<Box<Self::Fut>> { Vec::new() }
    async fn tuple(_: u8) -> (u8, Self::Fut) { todo!() }
    async fn generic_args() -> Self::Fut<'static> { make() }
    async fn only_references(x: &u8) -> Self::Fut { make() }
    async fn qualified() -> <Self as Tr>::Fut { make() }
    async fn other() -> Self::Other { 1 }
}
