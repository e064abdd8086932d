// Neither `Self` nor `self`: no `Self` predicate and no where clause.
impl Tr for S {
    async fn f() -> u8 { 1 }
    async fn g() {}
    async fn h() -> Result<u8, E> { Ok(1) }
}
