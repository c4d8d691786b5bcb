/*
 * Builds printable copies of text in three ways: escape_control decodes UTF-8 and judges whole
 * characters, escape_ascii_control goes byte by byte without decoding, and shell_word quotes. No
 * state is kept between calls. Code points are escaped by append_unicode_escape, directly into the
 * caller's string.
 */
#include "text/escape.h"

#include <cstdint>
#include <cstdio>

#include "text/utf8.h"

namespace text {

namespace {

void append_escape(std::string& out, const char* format, unsigned value) {
  // The longest result here is \xhh with its terminator, five bytes; snprintf would cut anything
  // over seven characters.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

bool is_ascii_control(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void append_unicode_escape(std::string& out, char32_t code) {
  const auto unit = [&out](char32_t value) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
  };
  if (code < 0x10000) {
    unit(code);
  } else {
    unit(0xD800 + ((code - 0x10000) >> 10));
    unit(0xDC00 + ((code - 0x10000) & 0x3FF));
  }
}

std::string byte_escape(unsigned char byte) {
  std::string out;
  append_escape(out, "\\x%02x", byte);
  return out;
}

std::string escape_control(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  walk_escaping_stray_bytes(text, out, [&out](utf8::Character c, std::string_view bytes) {
    // Tests the code point, since bytes 0x80 to 0x9F also continue ordinary characters, as 0x95
    // does in U+955C (E9 95 9C).
    if ((c.code < 0x80 && is_ascii_control(static_cast<std::uint8_t>(c.code))) ||
        (c.code >= 0x80 && c.code <= 0x9F)) {
      append_unicode_escape(out, c.code);
    } else {
      out.append(bytes);
    }
  });
  return out;
}

std::string escape_ascii_control(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (is_ascii_control(static_cast<std::uint8_t>(c))) {
      append_escape(out, "\\x%02X", static_cast<std::uint8_t>(c));
    } else {
      out += c;
    }
  }
  return out;
}

std::string shell_word(std::string_view word) {
  constexpr std::string_view kLiteral =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+:,./-=";
  // '=' starts a word that zsh expands (=ls is the path of ls); inside one
  // (--wait-timeout=15m) every shell takes it as it is.
  if (!word.empty() && word.front() != '=' &&
      word.find_first_not_of(kLiteral) == std::string_view::npos) {
    return std::string(word);
  }
  // An empty word comes here too; unquoted, it would vanish from the command line.
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace text
