// Bounds the supertraits already name are not added again.
trait Tr: Sync + core::marker::Send {
    async fn shared(&self) {}
    async fn arc(self: Arc<Self>) {}
    async fn constructor() -> Self { todo!() }
}
