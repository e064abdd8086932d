// Appended attributes follow the user's own; a bodiless function gets the
// short lint list, a default body the long one; a user's `#[must_use]` stays.
trait Tr {
    async fn declared(&self);
    #[inline]
    async fn defaulted(&self) {}
    #[must_use]
    #[doc = "docs"]
    async fn counted(&self) -> usize;
    fn not_async(&self) {}
    const K: u8 = 1;
    type T;
    m!();
}
