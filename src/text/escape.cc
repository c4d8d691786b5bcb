#include "text/escape.h"

#include <cstdint>
#include <cstdio>

#include "text/utf8.h"

namespace text {

namespace {

void append_escape(std::string& out, const char* format, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

bool is_ascii_control(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

std::string unicode_escape(char32_t code) {
  std::string out;
  if (code < 0x10000) {
    append_escape(out, "\\u%04x", static_cast<unsigned>(code));
  } else {
    const char32_t offset = code - 0x10000;
    append_escape(out, "\\u%04x", static_cast<unsigned>(0xD800 + (offset >> 10)));
    append_escape(out, "\\u%04x", static_cast<unsigned>(0xDC00 + (offset & 0x3FF)));
  }
  return out;
}

std::string byte_escape(unsigned char byte) {
  std::string out;
  append_escape(out, "\\x%02x", byte);
  return out;
}

std::string escape_control(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Character c = utf8::decode(text, i);
    if (c.length == 0) {
      out += byte_escape(static_cast<unsigned char>(text[i]));
      i += 1;
    } else if ((c.code < 0x80 && is_ascii_control(static_cast<std::uint8_t>(c.code))) ||
               (c.code >= 0x80 && c.code <= 0x9F)) {
      out += unicode_escape(c.code);
      i += c.length;
    } else {
      out.append(text.substr(i, c.length));
      i += c.length;
    }
  }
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

}  // namespace text
