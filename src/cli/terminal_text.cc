#include "cli/terminal_text.h"

#include <clocale>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "console/run_end.h"
#include "environment/environment.h"

namespace dorv {

namespace {

std::string not_text_of(const text::Charset& charset) { return "不是 " + charset.name() + " 文本"; }

}  // namespace

text::Charset use_terminal_charset() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return text::Charset();
  try {
    return text::Charset::of_locale();
  } catch (const std::runtime_error&) {
    return text::Charset();
  }
}

std::vector<std::string> decoded_arguments(const text::Charset& charset, int argc,
                                           const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    if (i == 0 || charset.is_utf8()) {
      arguments.emplace_back(argv[i]);
      continue;
    }
    std::optional<std::string> decoded = charset.to_utf8(argv[i]);
    if (!decoded) throw Failure("第 " + std::to_string(i) + " 个参数" + not_text_of(charset));
    arguments.push_back(std::move(*decoded));
  }
  return arguments;
}

void decode_environment(const text::Charset& charset) {
  if (charset.is_utf8()) return;
  for (const EnvironmentVariable& variable : kEnvironment) {
    const char* name = variable.name;
    const char* value = variable.decoded ? std::getenv(name) : nullptr;
    if (value == nullptr) continue;
    const std::optional<std::string> decoded = charset.to_utf8(value);
    if (!decoded) throw Failure(std::string("环境变量 ") + name + " " + not_text_of(charset));
    setenv(name, decoded->c_str(), 1);
  }
}

}  // namespace dorv
