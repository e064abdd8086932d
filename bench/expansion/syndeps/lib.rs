//! Empty: only its dependencies are built.
