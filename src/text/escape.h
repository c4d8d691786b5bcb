// Text from outside (the service, a request, the environment) shown to a
// person: escaped so that it stays one line and cannot drive the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/utf8.h"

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

// The walk of every writer that escapes UTF-8 text: a byte that is not part of
// a well-formed character is appended to out as its \xhh escape, and each
// character is handed to on_character with its bytes.
template <typename OnCharacter>
void walk_escaping_stray_bytes(std::string_view text, std::string& out,
                               OnCharacter&& on_character) {
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Character c = utf8::decode(text, i);
    if (c.length == 0) {
      out += byte_escape(static_cast<unsigned char>(text[i]));
      i += 1;
      continue;
    }
    on_character(c, text.substr(i, c.length));
    i += c.length;
  }
}

// For diagnostics naming a setting's value: ASCII control bytes (C0, DEL)
// become \xHH; every other byte stays as it is.
std::string escape_ascii_control(std::string_view text);

// A word for a POSIX shell command line to suggest: as it is when every byte
// is one the shell takes literally, else between single quotes, each single
// quote in it written as '\''. An empty word is ''.
std::string shell_word(std::string_view word);

}  // namespace text
