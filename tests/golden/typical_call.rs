impl Tr for S {
    async fn f(&self, x: &str) -> Vec<String> {
        vec![self.a.clone(), x.to_owned()]
    }
}
