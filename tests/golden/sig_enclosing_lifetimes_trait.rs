trait Tr<'a, T: 'a> {
    async fn f(&self, x: &'a T);
    async fn g<'b>(&self, x: &'b T) where 'a: 'b;
}
