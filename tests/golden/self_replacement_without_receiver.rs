// Without a receiver nothing is renamed.
impl Tr for S {
    async fn f(s: S) -> u8 { m!(self.x); s.x }
}
