// Only the default body mentions `Self`: the function still gets the `Self`
// predicate. A body using lowercase `self` alone does not count.
trait Tr {
    const K: u8;
    async fn k() -> u8 { Self::K }
    async fn make() -> u8 { let v: Vec<Self> = Vec::new(); v.len() as u8 }
    async fn plain() -> u8 { 1 }
}
