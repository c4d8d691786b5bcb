#include "commands/dump.h"

#include <string>
#include <utility>

namespace dorv {

json::TextFilter hiding_secrets(const Console& console) {
  return [&console](std::string_view text) {
    std::string hidden = console.secrets().redact(text);
    return hidden == text ? hidden : as_utf8(std::move(hidden));
  };
}

void print_dump(const Console& console, std::string_view header, const json::Value& value) {
  Console::Text dump(console);
  if (!header.empty()) {
    dump.append(header);
    dump.append("\n");
  }
  json::write_indented(
      value, [&dump](std::string_view piece) { dump.append(piece); }, hiding_secrets(console));
  dump.end();
}

}  // namespace dorv
