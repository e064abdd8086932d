// No return type: the unit frame; `-> ()` and every other type: the typed
// frame.
trait Tr {
    async fn empty() {}
    async fn unit_written() -> () {}
    async fn tail(&self) -> u8 { let x = 1; x + 1 }
    async fn early(&self) -> Result<u8, E> { if self.bad() { return Err(E); } let v = self.get()?; Ok(v) }
    async fn ignores_tail(&self) { 1 }
}
