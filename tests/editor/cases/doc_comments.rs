/// The trait's doc, with "quotes", 'apostrophes' and a \ backslash.
trait Documented {
    //! An inner doc comment.

    /// A method's doc.
    /** A block doc
        on two lines. */
    async fn f(&self) -> u8 {
        /// A doc comment on a statement.
        let x = 1;
        x
    }
}
