// Every kind of literal, suffixes included, passing through a body.
impl Literals for L {
    async fn all(&self) -> usize {
        let _ = (b'a', 'c', '\n', '\'', 1, 1u8, 0x1F_u32, 0o17, 0b1010, 1_000i64);
        let _ = (1.5, 1.5f64, 2e10, 1e-3_f32, 3.);
        let _ = ("s", "esc\"aped\n", r"raw", r#"raw "quoted""#, b"bytes", br"raw bytes", br##"x"#y"##);
        let _ = (c"c string", cr"raw c", cr#"raw "c""#);
        let _ = "multi
line";
        0
    }
}
