// Where the terminal's character set meets the tool's UTF-8: the locale is
// read once, the arguments and the environment are decoded from it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "text/charset.h"

namespace dorv {

// Takes the character type (and only it: numbers keep the C locale's form)
// from LC_ALL, LC_CTYPE or LANG, and returns its character set; UTF-8 when
// the locale is unknown or its set is one iconv cannot convert.
text::Charset use_terminal_charset();

// The program name as given, then each argument in UTF-8. Throws Failure
// naming the argument's place when its bytes are not text of the set; the
// argument itself is not shown, as it may be the secret key.
std::vector<std::string> decoded_arguments(const text::Charset& charset, int argc,
                                           const char* const* argv);

// The variables of kEnvironment that are set, by name, each in UTF-8 where it
// is decoded and as its bytes are where it is not: what the run reads in
// place of the process environment, which is left as it was.
using EnvironmentValues = std::map<std::string, std::string, std::less<>>;

// Reads the variables of kEnvironment; throws Failure naming the variable
// when a decoded one's value is not text of the set.
EnvironmentValues decode_environment(const text::Charset& charset);

// The value of the variable name; "" when it is unset.
std::string value_of(const EnvironmentValues& environment, std::string_view name);

}  // namespace dorv
