// The properties the fuzz targets check, one function per target. Each takes
// the fuzzer's bytes and returns an empty string when every property holds,
// else what failed. A crash or a sanitizer report inside one is a failure
// too. The GoogleTest suites replay the seed corpus and every kept failure
// input through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::fuzz {

// Inputs longer than these are ignored, so that each execution stays short.
constexpr std::size_t kMaxLexerInput = 256 * 1024;
constexpr std::size_t kMaxParseInput = 64 * 1024;
constexpr std::size_t kMaxEntryInput = 64 * 1024;

// The byte that separates the attribute's arguments from the item in an
// entry input; it never occurs in UTF-8 text. Without it, the whole input is
// the item and the arguments are empty.
constexpr std::uint8_t kEntrySeparator = 0xFF;

// Lexes the bytes with every edition: the result is the same each time it
// is computed, every token gets an input span and a source position, and
// the printed tokens lex again to the same tokens, spacing included.
std::string check_lexer(const std::uint8_t* data, std::size_t size);

// Both the parse and the entry targets read `$( ... )` as an invisible group
// (tests/cpp/invisible_groups.h), which a macro_rules substitution makes in
// the compiler and the lexer cannot spell.

// Parses the bytes as a whole source file: the printed tokens parse again
// and print the same, a deep copy prints the same, and the default
// traversal visits the whole tree. (Printing may normalise what the
// compiler would reject or ignore, such as lifetimes after type parameters
// or an empty where clause; token-for-token fidelity on code the compiler
// accepts is the corpus round trip's to check.)
std::string check_parse_file(const std::uint8_t* data, std::size_t size);

// Parses the bytes as a whole source file with the node-array grammar
// (platform/tree/): a rejection has a message, and an accepted file's tree
// has a well-formed shape. With the environment variable
// CORVANE_FUZZ_TREE_COMPARE set, the grammar must also accept exactly what
// the syntax library accepts.
std::string check_tree(const std::uint8_t* data, std::size_t size);

// Arguments and item through the path the compiler's bridge takes: lexed,
// encoded as input records, expanded by corvane_expand, and the output read
// back with every check the bridge makes before it builds the compiler's
// tokens. The output is also the same on a second call, and every invisible
// group that needs its grouping reaches the compiler inside an unchanged
// input tree or in parentheses.
std::string check_entry(const std::uint8_t* data, std::size_t size);

}  // namespace corvane::fuzz
