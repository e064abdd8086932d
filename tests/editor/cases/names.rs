// Raw and non-ASCII identifiers, in a signature and in the body.
trait Names {
    async fn r#match(&self, r#type: u8, größe: u32) -> u32 {
        let 变量 = größe + r#type as u32;
        变量
    }
    async fn r#async<'r#fn>(&'r#fn self, r#yield: &'r#fn str) -> &'r#fn str {
        r#yield
    }
}
