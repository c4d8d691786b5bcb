// Text from outside (the service, a request, the environment) shown to a
// person: escaped so that it stays one line and cannot drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace text {

// For the tool's lines: control characters (C0, DEL, C1) become \u00xx, and a
// byte that is not part of UTF-8 becomes \xhh, so that the line stays valid
// text and a lone byte cannot act as a control on a non-UTF-8 terminal.
std::string escape_control(std::string_view text);

// The \u escape of a code point, as the dumps write it: \uxxxx in lowercase
// hexadecimal, a surrogate pair beyond U+FFFF; appended to out, which costs
// no allocation of its own in the writer of large dumps.
void append_unicode_escape(std::string& out, char32_t code);

// The \xhh escape of a byte that is not part of UTF-8.
std::string byte_escape(unsigned char byte);

// For diagnostics naming a setting's value: ASCII control bytes (C0, DEL)
// become \xHH; every other byte stays as it is.
std::string escape_ascii_control(std::string_view text);

}  // namespace text
