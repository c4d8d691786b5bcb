/*
 * Turns the command line and the environment into UTF-8. The character set from
 * use_terminal_charset is meant for both decoders, which stop at the first text they cannot
 * convert, and value_of then reads the decoded map.
 */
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
  // On null the locale is unchanged, and the default set, UTF-8, applies.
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
    // The program name skips the conversion, so its bytes cannot cause a refusal.
    if (i == 0 || charset.is_utf8()) {
      arguments.emplace_back(argv[i]);
      continue;
    }
    std::optional<std::string> decoded = charset.to_utf8(argv[i]);
    // Index 0 is the program, so i is already the user's count: argv[2] is argument 2.
    if (!decoded) throw Failure("第 " + std::to_string(i) + " 个参数" + not_text_of(charset));
    arguments.push_back(std::move(*decoded));
  }
  return arguments;
}

EnvironmentValues decode_environment(const text::Charset& charset) {
  EnvironmentValues values;
  for (const EnvironmentVariable& variable : kEnvironment) {
    const char* name = variable.name;
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    // A variable not marked decoded, such as the bundle's path, must keep its bytes to name the
    // same file.
    if (!variable.decoded || charset.is_utf8()) {
      values.emplace(name, value);
      continue;
    }
    std::optional<std::string> decoded = charset.to_utf8(value);
    if (!decoded) throw Failure(std::string("环境变量 ") + name + " " + not_text_of(charset));
    values.emplace(name, std::move(*decoded));
  }
  return values;
}

std::string value_of(const EnvironmentValues& environment, std::string_view name) {
  const auto found = environment.find(name);
  return found == environment.end() ? "" : found->second;
}

}  // namespace dorv
