// Character classes and UTF-8 helpers the lexer needs: identifier
// characters (XID_Start, XID_Continue) and the compiler's debug escaping.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);

// The length of the longest prefix of `text` that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view text);

// Decodes the character at `text[at]`, which must start a well-formed UTF-8
// sequence; stores its length in `len`.
char32_t decode_utf8(std::string_view text, std::size_t at, std::size_t& len);

void append_utf8(std::string& out, char32_t c);

// `text` in Unicode Normalization Form C, as the compiler stores
// identifiers. Returns `text` unchanged when it is already normalized.
std::string to_nfc(std::string_view text);

// Appends `text` with every character escaped as the compiler's
// `char::escape_debug` does: `\0 \t \r \n \\ \' \"`, and `\u{hex}` for
// grapheme extenders and non-printable characters.
void append_escape_debug(std::string& out, std::string_view text);

}  // namespace corvane
