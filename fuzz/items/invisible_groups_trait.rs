trait Tr: Send + Sync {
    async fn f(&self, $(x): $(&u8), g: &$(impl Fn() -> u8)) -> $(u8);
    async fn d(&self, $([first, $(rest @ ..)]): [u8; 3]) -> u8 $({ first + rest.len() as u8 + $(self.f(&1, &|| 0).await) })
}
