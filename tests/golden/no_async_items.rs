// Nothing async: the item comes back as it was parsed.
pub trait Tr: Send {
    const K: u8;
    type Out;
    fn plain(&self) -> u8;
    fn with_body(&self) -> u8 { self.plain() }
    m!();
}
