// Counting characters of UTF-8 text, where the service's texts are measured
// and diagnostics are cut. A byte that does not belong to a well-formed
// character counts as one character of its own.
#pragma once

#include <cstddef>
#include <string_view>

namespace dorv::utf8 {

// Bytes of the well-formed character that starts at text[i], or 0 when the
// bytes there are not one (a stray continuation byte, an overlong form, a
// surrogate, a cut sequence, beyond U+10FFFF).
std::size_t sequence_length(std::string_view text, std::size_t i);

std::size_t length(std::string_view text);

// Whether every byte belongs to a well-formed character.
bool valid(std::string_view text);

// The first count characters of text (all of it when it is shorter).
std::string_view prefix(std::string_view text, std::size_t count);

}  // namespace dorv::utf8
