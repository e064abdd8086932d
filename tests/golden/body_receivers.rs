// Each receiver form binds `__self`, with the `mut` written before `self`.
impl Tr for S {
    async fn shared(&self) { self.x; }
    async fn exclusive(&mut self) -> u8 { self.x += 1; self.x }
    async fn by_value(self) { drop(self); }
    async fn by_value_mut(mut self) { self.x = 1; }
    async fn boxed(self: Box<Self>) {}
    async fn boxed_mut(mut self: Box<Self>) {}
    async fn named<'a>(&'a mut self) {}
}
