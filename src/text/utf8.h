// Decoding UTF-8: where the service's texts are measured, diagnostics are
// cut, text is escaped and values are written. A byte that does not belong to
// a well-formed character counts as one character of its own.
#pragma once

#include <cstddef>
#include <string_view>

namespace text::utf8 {

// The character that starts at text[i]: its code point and its bytes, or a
// length of 0 when the bytes there are not one (a stray continuation byte, an
// overlong form, a surrogate, a cut sequence, beyond U+10FFFF).
struct Character {
  char32_t code;
  std::size_t length;
};
Character decode(std::string_view text, std::size_t i);

// A surrogate alone that starts at text[i], in the three bytes UTF-8 would
// give its code point (as the JSON reader keeps an escape without its pair):
// the code point and 3, or a length of 0 when the bytes there are none.
Character decode_surrogate(std::string_view text, std::size_t i);

// Bytes of the well-formed character that starts at text[i], or 0.
inline std::size_t sequence_length(std::string_view text, std::size_t i) {
  return decode(text, i).length;
}

std::size_t length(std::string_view text);

// Whether every byte belongs to a well-formed character.
bool valid(std::string_view text);
// Whether every byte belongs to a well-formed character or to a surrogate
// alone, as the JSON reader keeps one: the text its writers can write.
bool valid_allowing_surrogates(std::string_view text);

// The first count characters of text (all of it when it is shorter).
std::string_view prefix(std::string_view text, std::size_t count);

}  // namespace text::utf8
