// Only `cfg` attributes travel with the binding.
impl Tr for S {
    async fn f(#[cfg(test)] a: u8, #[cfg(test)] b: &u8, #[cfg_attr(test, allow(unused))] c: u8, #[allow(unused)] #[cfg(not(test))] _: u8, #[cfg(any())] (d, e): (u8, u8)) {}
}
