// Feeds arbitrary bytes to the parser. A document it accepts must survive
// both writers: each output parses back to an equal value, and the indented
// form is pure ASCII and the same whole or in pieces. Reading from a stream
// must agree with reading the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "json/parse.h"
#include "json/write.h"

namespace {

// The value, or the byte offset of the fault; anything but ParseError escapes.
struct Parsed {
  std::optional<json::Value> value;
  std::size_t error_position = 0;
};

template <class Input>
Parsed parse_of(Input&& input) {
  try {
    return {json::parse(input)};
  } catch (const json::ParseError& e) {
    return {std::nullopt, e.position()};
  }
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Parsed parsed = parse_of(text);
  std::istringstream stream{std::string(text)};
  const Parsed streamed = parse_of(stream);
  if (parsed.value != streamed.value || parsed.error_position != streamed.error_position) {
    std::abort();
  }
  if (!parsed.value) {
    if (parsed.error_position > size) std::abort();
    return 0;
  }
  const json::Value& value = *parsed.value;
  if (json::parse(json::write_compact(value)) != value) std::abort();
  const std::string indented = json::write_indented(value);
  if (!is_ascii(indented) || json::parse(indented) != value) std::abort();
  std::string pieces;
  json::write_indented(value, [&pieces](std::string_view piece) { pieces += piece; });
  if (pieces != indented) std::abort();
  return 0;
}
