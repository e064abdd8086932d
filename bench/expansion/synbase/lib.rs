use proc_macro::TokenStream;
use syn::visit_mut::VisitMut;

struct Unchanged;

impl VisitMut for Unchanged {}

#[proc_macro_attribute]
pub fn synbase(_args: TokenStream, item: TokenStream) -> TokenStream {
    let mut item = syn::parse_macro_input!(item as syn::Item);
    Unchanged.visit_item_mut(&mut item);
    quote::quote!(#item).into()
}
