// Every elided or `'_` lifetime of the inputs gets a name, outer references
// first; numbering restarts for each function.
trait Tr {
    async fn f(&self, x: &str, y: &'a T, z: Path<'_>, w: &&u8, v: &mut [&u8]) -> &u8;
    async fn g(self: Pin<&mut Self>, f: &dyn Fn(&u8) -> &u8, b: Box<dyn Tr + '_>);
    async fn h(x: &'_ u8, y: &'static str);
}
