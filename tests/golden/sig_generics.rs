// The function's own bounds move into the where clause; `'corvane` and the
// named lifetimes print after its lifetimes and before its types.
trait Tr {
    async fn f<T: Clone, U>(&self, t: T, u: U);
    async fn g<'a>(&'a self, x: &'a str) {}
    async fn h<'a: 'b, 'b, T: 'a + Clone + ?Sized = u8>(x: &'a T, y: &'b u8);
    async fn k<T, const N: usize>(x: [T; N], y: &u8) -> [T; N];
    async fn m<T: Clone +>(t: T);
    async fn n<#[cfg(all())] T: Copy>(t: T);
}
