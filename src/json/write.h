// The two ways values are written: compact for request bodies, indented for
// the configuration dumps.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace json {

// Both throw std::invalid_argument for a string that is not valid UTF-8 (a
// value built by hand; parsed text always is).

// No white space between tokens; text stays UTF-8 as it is.
std::string write_compact(const Value& value);

// Two spaces a level, ": " after a name, a comma at the end of a member's
// line, {} and [] when empty; pure ASCII (\uXXXX in lower-case hex for every
// control character, DEL included, and for all beyond ASCII, as surrogate
// pairs beyond the Basic Multilingual Plane); no line break at the end.
std::string write_indented(const Value& value);

// The same text handed to `out` in pieces as it is made, so that a dump of any
// size costs memory in proportion to the value, not to its text.
void write_indented(const Value& value, const std::function<void(std::string_view)>& out);

}  // namespace json
