// For tests: locales that a machine may not have installed, made with
// localedef once per build tree and found through LOCPATH.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_support {

// Where the made locales are kept between runs: LOCPATH's value for them.
inline const std::filesystem::path kMadeLocales = std::filesystem::path(TEST_LOCALES_DIR);

// Makes the locale `language`.`charmap` (e.g. zh_CN.GBK) under kMadeLocales
// unless it is there; false when localedef fails. A run beside this one may
// make it at the same time: each makes its own and moves it into place, and
// the first one wins.
inline bool make_locale(const std::string& language, const std::string& charmap) {
  namespace fs = std::filesystem;
  const fs::path target = kMadeLocales / (language + "." + charmap);
  if (fs::exists(target / "LC_CTYPE")) return true;
  fs::create_directories(kMadeLocales);
  const fs::path own =
      kMadeLocales / ("making-" + language + "." + charmap + "-" + std::to_string(::getpid()));
  const std::string command =
      "localedef -i " + language + " -f " + charmap + " '" + own.string() + "' >/dev/null 2>&1";
  // localedef warns (status 1) about the locale's data yet makes it.
  const int status = std::system(command.c_str());
  if (status == -1 || !fs::exists(own / "LC_CTYPE")) return false;
  std::error_code ignored;
  fs::rename(own, target, ignored);
  fs::remove_all(own, ignored);
  return fs::exists(target / "LC_CTYPE");
}

}  // namespace test_support
