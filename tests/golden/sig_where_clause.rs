// The user's predicates stay first; a trailing comma gets no double comma.
impl Tr for S {
    async fn f<T>(&self, t: T) where T: Debug {}
    async fn g<T>(&self, t: T) where T: Debug, {}
    async fn h(&self) where {}
}
