// Patterns of parameters that are not references become plain names.
impl Tr for S {
    async fn f(&self, mut a: u8, ref b: u8, ref mut c: u8, mut d: &u8, _: u8, (e, mut g): (u8, u8), &(h, i): &(u8, u8), j @ 1..=9: u8) {}
    async fn g(_: u8, S { x, mut y }: S, [p, q]: [u8; 2], T(r): T, (s): u8) {}
    async fn h(mut self) {}
    async fn k(&mut self) {}
    async fn m(mut self: Box<Self>) {}
    async fn n(_: &u8, (a, b): (&u8, &u8)) {}
}
