// args: ?Send
// `?Send`: no `Send` in the future's type and no inferred bound on `Self`.
trait Tr {
    async fn shared(&self) -> u8 { 1 }
    async fn arc(self: Arc<Self>) {}
    async fn constructor() -> Self { todo!() }
    async fn unrelated() -> u8 { 1 }
}
