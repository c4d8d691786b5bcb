/*
 * Decodes UTF-8 strictly, one character at a time, and builds counting, checking and cutting on
 * the length that decode reports. Where that length is 0, length and prefix step over a single
 * byte, while the validity checks fail or try a surrogate. The text is only viewed, so the result
 * of prefix lives no longer than the bytes it was cut from.
 */
#include "text/utf8.h"

#include <cstdint>

namespace text::utf8 {

// The caller must keep i below text.size(), as the lead byte is read without a check.
Character decode(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t code;
  // Narrowed below for four leads: E0 and F0 would otherwise admit overlong forms, ED surrogates,
  // and F4 code points beyond U+10FFFF.
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 0};
  }
  if (i + length > text.size()) return {0, 0};
  if (byte(i + 1) < low || byte(i + 1) > high) return {0, 0};
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= 2 && (byte(i + k) < 0x80 || byte(i + k) > 0xBF)) return {0, 0};
    // Each byte adds six bits: E9 95 9C goes from 0x9 to 0x255 to 0x955C.
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  return {code, length};
}

Character decode_surrogate(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  if (i + 3 > text.size() || byte(i) != 0xED || byte(i + 1) < 0xA0 || byte(i + 1) > 0xBF ||
      byte(i + 2) < 0x80 || byte(i + 2) > 0xBF) {
    return {0, 0};
  }
  // ED A0 80 gives 0xD000 | 0x800, which is 0xD800; ED BF BF gives 0xDFFF.
  return {static_cast<char32_t>(0xD000 | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F)), 3};
}

namespace {

// Never 0, so that the loops using it always advance past malformed bytes.
std::size_t step(std::string_view text, std::size_t i) {
  const std::size_t n = sequence_length(text, i);
  return n == 0 ? 1 : n;
}

}  // namespace

std::size_t length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += step(text, i)) ++count;
  return count;
}

bool valid(std::string_view text) {
  for (std::size_t i = 0, n = 0; i < text.size(); i += n) {
    if ((n = sequence_length(text, i)) == 0) return false;
  }
  return true;
}

bool valid_allowing_surrogates(std::string_view text) {
  for (std::size_t i = 0, n = 0; i < text.size(); i += n) {
    if ((n = sequence_length(text, i)) == 0 && (n = decode_surrogate(text, i).length) == 0) {
      return false;
    }
  }
  return true;
}

std::string_view prefix(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (; i < text.size() && count > 0; --count) i += step(text, i);
  return text.substr(0, i);
}

}  // namespace text::utf8
