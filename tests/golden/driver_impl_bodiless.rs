// Functions without a body are held as raw tokens and re-read: the async one
// is rewritten and keeps its `;`, the plain one comes out as it came in.
impl Tr for S {
    #[doc = "declared"]
    pub async fn f(&self, x: &str) -> u8;
    fn g(&self);
    default async fn h(_: u8);
}
