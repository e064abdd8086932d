impl Store for Upper {
    async fn get(&self, key: &str) -> Option<String> {
        Some(key.to_uppercase())
    }
}
