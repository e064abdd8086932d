// What an editor sends while a signature is being typed: the item does not
// parse, and comes back as the compile error alone.
trait Store {
    async fn get(&self, key: &str) -> Option<String>;
    async fn put(&self, value:);
}
