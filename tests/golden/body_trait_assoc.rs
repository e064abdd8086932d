// In a trait the typed frame is always used.
trait Tr {
    type Fut;
    async fn f() -> Self::Fut { make() }
}
