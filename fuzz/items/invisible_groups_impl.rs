impl Tr for S {
    async fn f(&self, $((a, b)): (u8, u8), $(mut c): u8, f: &$(dyn Fn() + Send), v: $(&[u8])) -> $(Vec<u8>) {
        let &$(mut x) = &$(self.0 + 1);
        let y = $(1 + 1) * 2 - $(if a { b } else { c }) as $(u8) < x;
        match $(v) { $(Some(1..=2) | None) => self.g($(x) * 2, $(y)), $(1)..=5 => {} }
        m!(self.a + $(1 + 1) * 2, $(3 + 4));
        $(let z = 5);
        $({ z })
    }
    fn g(&self) -> i32 { $(1 + 1) * 2 }
}
