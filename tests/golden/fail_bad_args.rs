// args: ?Sync
trait Tr { async fn f(&self); }
