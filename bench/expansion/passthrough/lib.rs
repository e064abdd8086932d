use proc_macro::TokenStream;

#[proc_macro_attribute]
pub fn passthrough(_args: TokenStream, item: TokenStream) -> TokenStream {
    item
}
