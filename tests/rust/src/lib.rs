//! Test-only crate: see `tests/` and `compile-fail/`.
