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

// What each string, member names too, becomes before it is written; an empty
// one writes each as it is.
using TextFilter = std::function<std::string(std::string_view)>;

// The same text handed to `out` in pieces as it is made, each string passed
// through `text` first: a caller that keeps the pieces and joins them once at
// their size holds a large value's text once, where a text grown in place
// holds up to three times its size as it moves.
void write_compact(const Value& value, const std::function<void(std::string_view)>& out,
                   const TextFilter& text = {});

// Two spaces a level, ": " after a name, a comma at the end of a member's
// line, {} and [] when empty; pure ASCII (\uXXXX in lower-case hex for every
// control character, DEL included, and for all beyond ASCII, as surrogate
// pairs beyond the Basic Multilingual Plane); no line break at the end.
std::string write_indented(const Value& value);

// The same text handed to `out` in pieces as it is made, so that a dump of any
// size costs memory in proportion to the value, not to its text; each string
// passed through `text` first, as the compact writer does.
void write_indented(const Value& value, const std::function<void(std::string_view)>& out,
                    const TextFilter& text = {});

}  // namespace json
