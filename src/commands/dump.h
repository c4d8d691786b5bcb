// The configuration as a person reads it, and the filter that hides the
// run's secrets inside each text of a value from outside.
#pragma once

#include <string_view>

#include "console/console.h"
#include "json/value.h"
#include "json/write.h"

namespace dorv {

// Each text of a value from outside hidden on its own, member names too, so
// that a short key never touches the JSON around them. A text the key did
// not touch goes as it came (a surrogate alone too); one it touched must stay
// UTF-8, which a key that is not UTF-8, hidden inside a character, can break.
json::TextFilter hiding_secrets(const Console& console);

// The indented dump of value as one message on console: header and a line
// break before it unless header is empty. Written as it is made: the dump of
// a deeply nested configuration is many times the size of the answer.
void print_dump(const Console& console, std::string_view header, const json::Value& value);

}  // namespace dorv
