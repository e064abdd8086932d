// One binding per parameter: references are not rebound, identifiers are
// rebound by value, other patterns through their positional names.
impl Tr for S {
    async fn f(x: &str, y: String, mut z: Vec<u8>, ref mut w: u8, ref v: u8, _: u8, (a, b): (u8, u8), other: Self, t @ 1..=9: u8) {}
    async fn g(&self, _: u8, (a, mut b): (u8, u8), &(c, d): &(u8, u8), _: &u8) {}
    async fn h(S { x, .. }: S, [p, q]: [u8; 2]) {}
}
