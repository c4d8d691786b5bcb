// Feeds arbitrary bytes to the parser. A document it accepts must survive
// both writers: each output parses back to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/parse.h"
#include "json/write.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  json::Value value;
  try {
    value = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const json::ParseError& e) {
    if (e.position() > size) std::abort();
    return 0;
  }
  if (json::parse(json::write_compact(value)) != value) std::abort();
  if (json::parse(json::write_indented(value)) != value) std::abort();
  return 0;
}
