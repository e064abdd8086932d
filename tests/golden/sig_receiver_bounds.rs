// Default bodies: the receiver chooses what `Self` must implement.
trait Tr {
    async fn shared(&self) {}
    async fn shared_named<'a>(&'a self) {}
    async fn shared_typed(self: &Self) {}
    async fn shared_typed_named<'a>(self: &'a Self) {}
    async fn exclusive(&mut self) {}
    async fn exclusive_typed(self: &mut Self) {}
    async fn by_value(self) {}
    async fn by_value_mut(mut self) {}
    async fn boxed(self: Box<Self>) {}
    async fn boxed_mut(mut self: Box<Self>) {}
    async fn pinned(self: Pin<&mut Self>) {}
    async fn rc(self: Rc<Self>) {}
    async fn arc(self: Arc<Self>) {}
    async fn arc_path(self: std::sync::Arc<Self>) {}
    async fn arc_allocator(self: Arc<Self, A>) {}
    async fn arc_not_self(self: Arc<Box<Self>>) {}
    async fn constructor() -> Self { todo!() }
}
