trait Tr: Send {
    async fn shared(&self) {}
    async fn arc(self: Arc<Self>) {}
}
