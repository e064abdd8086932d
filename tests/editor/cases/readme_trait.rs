// The README's trait: a required method and a default that awaits it.
trait Store: Send + Sync {
    async fn get(&self, key: &str) -> Option<String>;

    async fn get_or(&self, key: &str, fallback: &str) -> String {
        self.get(key).await.unwrap_or_else(|| fallback.to_string())
    }
}
