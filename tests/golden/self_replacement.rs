// Every reachable `self` becomes `__self`, in braced macro statements too;
// module paths, nested items, item-position macros other than `macro_rules!`
// and `select!`, macros containing `fn` and `Self` are left alone.
impl Tr for S {
    async fn f(&self) -> u8 {
        let sum = self.x + self.y;
        let f = move || self.len();
        let g = async { self.x };
        let c = self::CONST + self::f();
        match self { S { x, .. } => x };
        m!(self.x);
        m!([(self)]);
        m!(fn g() {} self.x);
        m!(other);
        let s: Self = Self::new();
        <Self as Tr>::g(self);
        macro_rules! get { () => { self.x }; }
        macro_rules! def { () => { fn inner(&self) {} }; }
        futures::select! { x = self.a() => x }
        other::thing! { self.x }
        other::thing! name { self.x }
        futures::select! name { self.x }
        fn nested(&self) -> u8 { self.x }
        impl Other for S { fn h(&self) { self.x; } }
        Vec::<Self>::new();
        sum
    }
}
