// Without a default body nothing is inferred.
trait Tr {
    async fn shared(&self);
    async fn arc(self: Arc<Self>);
    async fn constructor() -> Self;
}
