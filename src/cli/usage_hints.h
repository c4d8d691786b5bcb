// Better words for the usage errors people make most: a mistyped command or
// option, an unknown option, a global option after the group or a command's
// option before it or between the group and it, a command left out, a
// command or an option taken as an option's value, an option given twice.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

// Whether word names a command or an option of the tree of root (alone or
// before "=value"): a word a value cannot have been meant to be, so no secret.
bool is_tree_word(const CLI::App& root, std::string_view word);

// A global option before the group whose value, the next argument, is a word
// of the tree: `--sk $EMPTY --verbose wyl ...` unquoted. The line that says
// so, or nullopt. Called before the parser, which takes such a value as it is.
std::optional<std::string> value_taken_hint(const CLI::App& root,
                                            const std::vector<std::string>& args);

// One line saying what is wrong with args (the arguments after the program
// name) against the tree of root, or nullopt when none of the mistakes above
// is made and the parser's own message stands. Only called once the parser
// has refused args. A global option after the group is answered with the
// command line that puts it before the group, the secret key's value masked
// as secret_mask.
std::optional<std::string> usage_hint(const CLI::App& root, const std::vector<std::string>& args,
                                      std::string_view secret_option, std::string_view secret_mask);

}  // namespace dorv
