// The character set of the terminal: the tool's text is UTF-8 inside and
// meets the terminal's set only where it comes in (arguments, environment)
// and where it goes out (every line on either stream).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text {

class Charset {
 public:
  // The set of the locale's character type (nl_langinfo(CODESET)). The C
  // and POSIX locales count as UTF-8, as the tool has always written.
  static Charset of_locale();

  Charset() = default;  // UTF-8
  explicit Charset(std::string name);

  bool is_utf8() const { return name_.empty(); }
  // As iconv names it, e.g. "GBK"; "UTF-8" for UTF-8.
  std::string name() const { return is_utf8() ? "UTF-8" : name_; }

  // UTF-8 text in this set. A character the set cannot hold becomes its \u
  // escape (a surrogate pair beyond U+FFFF), as in the dumps; a byte that is
  // not part of UTF-8 becomes \xhh.
  std::string from_utf8(std::string_view utf8) const;

  // Text in this set as UTF-8; nullopt when it is not valid in the set.
  std::optional<std::string> to_utf8(std::string_view text) const;

 private:
  std::string name_;  // empty for UTF-8
};

}  // namespace text
