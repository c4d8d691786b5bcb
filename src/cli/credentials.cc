/*
 * Checks the command line's options and the credential values before use, throwing a
 * ConfigurationError that names the source of a bad value.
 */
#include "cli/credentials.h"

#include <algorithm>

#include "zelmorasdkcore/dns_label.h"
#include "zelmorasdkcore/errors.h"

namespace dorv {

bool option_given(int argc, const char* const* argv, std::string_view option) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    // For "--ak", "--ak=x" matches because '=' follows the name; "--akx" does not.
    if (arg == option || (arg.starts_with(option) && arg.substr(option.size()).starts_with('='))) {
      return true;
    }
  }
  return false;
}

void check_access_key_id(const std::string& ak, std::string_view source) {
  // Non-ASCII bytes fail whether char is signed (below ' ') or unsigned (above '\x7f').
  const bool header_safe =
      std::all_of(ak.begin(), ak.end(), [](char c) { return c > ' ' && c < '\x7f'; });
  if (!header_safe) {
    throw zelmorasdkcore::ConfigurationError({std::string(source) + " ", zelmorasdkcore::quoted(ak),
                                              " 只能由可打印的 ASCII 字符组成，不能含空格"});
  }
}

void check_region(const std::string& region, std::string_view source) {
  zelmorasdkcore::check_dns_label(region, {std::string(source)});
}

}  // namespace dorv
