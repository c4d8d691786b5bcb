#include "api/console.h"

#include <cstdint>
#include <cstdio>

#include "api/utf8.h"

namespace dorv {

void Console::print_line(std::string_view line) const {
  // A closed pipe shows up here as EPIPE because main ignores SIGPIPE; either
  // way a lost line must not end in a run reported as a success.
  if (std::fwrite(line.data(), 1, line.size(), out_) != line.size() ||
      std::fputc('\n', out_) == EOF || std::fflush(out_) == EOF) {
    throw OutputLost();
  }
}

void Console::end_run(std::string_view line) const {
  print_line(line);
  throw RunEnded();
}

namespace {

void append_escape(std::string& out, const char* prefix, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%s%02x", prefix, value);
  out += buffer;
}

}  // namespace

std::string escape_control(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8::sequence_length(text, i);
    const auto lead = static_cast<std::uint8_t>(text[i]);
    if (length == 0) {
      // Not UTF-8: shown as the byte it is, so that the line stays valid text
      // and a lone byte cannot act as a control on a non-UTF-8 terminal.
      append_escape(out, "\\x", lead);
      i += 1;
    } else if (lead < 0x20 || lead == 0x7F) {
      append_escape(out, "\\u00", lead);
      i += 1;
    } else if (lead == 0xC2 && static_cast<std::uint8_t>(text[i + 1]) <= 0x9F) {
      append_escape(out, "\\u00", static_cast<std::uint8_t>(text[i + 1]));  // C1 controls
      i += 2;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace dorv
