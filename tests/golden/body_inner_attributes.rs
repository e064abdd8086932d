// Inner attributes stay at the head of the outer body.
impl Tr for S {
    async fn f(&self) -> u8 {
        #![allow(unused_variables)]
        let x = 1;
        self.x
    }
}
