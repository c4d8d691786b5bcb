// Better words for the usage errors people make most: a mistyped command, a
// global option after the group or a command's option before it, a command
// left out, a command taken as an option's value, an option given twice.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

// One line saying what is wrong with args (the arguments after the program
// name) against the tree of root, or nullopt when none of the mistakes above
// is made and the parser's own message stands. Only called once the parser
// has refused args. A global option after the group is answered with the
// command line that puts it before the group, the secret key's value masked
// as secret_mask.
// Whether word names a command of the tree of root: a word a value cannot
// have been meant to be, so no secret.
bool is_command_word(const CLI::App& root, std::string_view word);

std::optional<std::string> usage_hint(const CLI::App& root, const std::vector<std::string>& args,
                                      std::string_view secret_option, std::string_view secret_mask);

}  // namespace dorv
