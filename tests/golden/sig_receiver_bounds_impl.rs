// An implementation gets no inferred bound.
impl Tr for S {
    async fn shared(&self) {}
    async fn arc(self: Arc<Self>) {}
    async fn constructor() -> Self { S }
}
