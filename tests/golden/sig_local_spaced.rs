// args: ? Send
impl Tr for S {
    async fn f(&self) {}
}
