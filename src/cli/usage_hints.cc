#include "cli/usage_hints.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "console/console.h"
#include "text/escape.h"

namespace dorv {

namespace {

constexpr std::string_view kEndOfOptions = "--";
constexpr std::string_view kValueTaken =
    " as its value: the variable meant to give it may be empty or unset";
constexpr std::string_view kHelpWord = "help";
// The most edits a suggestion may be away: farther, it is a guess that misleads.
constexpr std::size_t kMaxSuggestionDistance = 2;

std::string join(const std::vector<std::string>& words, std::string_view last_separator) {
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined += i + 1 == words.size() ? last_separator : ", ";
    joined += words[i];
  }
  return joined;
}

// The edit distance of two words, a swap of neighbours counting as one edit.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // distance[i][j]: between the first i characters of a and the first j of b.
  std::vector<std::vector<std::size_t>> distance(a.size() + 1,
                                                 std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) distance[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) distance[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      distance[i][j] = std::min(
          {distance[i - 1][j] + 1, distance[i][j - 1] + 1, distance[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        distance[i][j] = std::min(distance[i][j], distance[i - 2][j - 2] + 1);
      }
    }
  }
  return distance[a.size()][b.size()];
}

// The candidate nearest to word, when it is near enough to be what was meant.
std::optional<std::string> nearest(std::string_view word, const std::vector<std::string>& names) {
  std::optional<std::string> best;
  std::size_t best_distance = kMaxSuggestionDistance + 1;
  for (const std::string& name : names) {
    const std::size_t distance = edit_distance(word, name);
    if (distance < best_distance && distance < name.size()) {
      best = name;
      best_distance = distance;
    }
  }
  return best;
}

// The root's options that carry the run context: all but help and version.
std::vector<const CLI::Option*> global_options(const CLI::App& root) {
  return root.get_options([&root](const CLI::Option* option) {
    return option->nonpositional() && option != root.get_help_ptr() &&
           option != root.get_version_ptr();
  });
}

// The options of the commands under root, with the command each belongs to.
std::vector<std::pair<const CLI::Option*, const CLI::App*>> command_options(const CLI::App& root) {
  std::vector<std::pair<const CLI::Option*, const CLI::App*>> found;
  for (const CLI::App* command : root.get_subcommands({})) {
    for (const CLI::Option* option : command->get_options([command](const CLI::Option* option) {
           return option->nonpositional() && option != command->get_help_ptr();
         })) {
      found.emplace_back(option, command);
    }
    const auto below = command_options(*command);
    found.insert(found.end(), below.begin(), below.end());
  }
  return found;
}

const CLI::Option* find_option(const std::vector<const CLI::Option*>& options,
                               std::string_view token) {
  if (!token.starts_with('-') || token == kEndOfOptions) return nullptr;
  const std::string name(token.substr(0, token.find('=')));
  for (const CLI::Option* option : options) {
    if (option->check_name(name)) return option;
  }
  return nullptr;
}

// Every option of the tree, the root's and its commands', help and version
// included.
std::vector<const CLI::Option*> tree_options(const CLI::App& root) {
  std::vector<const CLI::Option*> options =
      root.get_options([](const CLI::Option* option) { return option->nonpositional(); });
  for (const CLI::App* command : root.get_subcommands({})) {
    const auto below = tree_options(*command);
    options.insert(options.end(), below.begin(), below.end());
  }
  return options;
}

bool is_command_word(const CLI::App& root, std::string_view word) {
  for (const CLI::App* command : root.get_subcommands({})) {
    if (command->check_name(std::string(word)) || is_command_word(*command, word)) return true;
  }
  return false;
}

// How many arguments the option given as token spans: its value stands in the
// next one unless the token carries it after '='.
std::size_t option_width(const CLI::Option& option, std::string_view token) {
  return option.get_items_expected_max() > 0 && token.find('=') == std::string_view::npos ? 2 : 1;
}

struct Occurrence {
  const CLI::Option* option;  // nullptr: a word that is no global option
  std::size_t at, width;
};

class CorrectedLine {
 public:
  CorrectedLine(const std::vector<std::string>& args, std::string_view secret_option,
                std::string_view secret_mask)
      : args_(args), secret_option_(secret_option), secret_mask_(secret_mask) {}

  void add(const Occurrence& occurrence) {
    const std::string& token = args_[occurrence.at];
    const bool secret =
        occurrence.option != nullptr && occurrence.option->check_name(std::string(secret_option_));
    // The secret option typed last, without its value, still stands in the line.
    const bool value_given = occurrence.width == 2 || token.find('=') != std::string::npos;
    if (!secret || !value_given) {
      for (std::size_t i = 0; i < occurrence.width; ++i) {
        words_.push_back(text::shell_word(args_[occurrence.at + i]));
      }
    } else if (occurrence.width == 2) {
      words_.push_back(token);
      words_.emplace_back(secret_mask_);
    } else {
      words_.push_back(token.substr(0, token.find('=') + 1) + std::string(secret_mask_));
    }
  }

  std::string text(std::string_view program) const {
    std::string line(program);
    for (const std::string& word : words_) line += " " + word;
    return line;
  }

 private:
  const std::vector<std::string>& args_;
  std::string_view secret_option_, secret_mask_;
  std::vector<std::string> words_;
};

class HintFinder {
 public:
  HintFinder(const CLI::App& root, const std::vector<std::string>& args,
             std::string_view secret_option, std::string_view secret_mask)
      : root_(root),
        args_(args),
        globals_(global_options(root)),
        command_options_(command_options(root)),
        secret_option_(secret_option),
        secret_mask_(secret_mask) {}

  // The hint for the command line, or nullopt to let CLI11's message stand.
  std::optional<std::string> find() {
    if (read_global_options() && read_commands()) read_rest();
    if (!hint_) hint_ = repeated();
    return hint_;
  }

 private:
  // Each step reads on from at_ and returns whether the next may go on; one
  // that stops has set hint_ when it has one.

  // The global options before the group.
  bool read_global_options() {
    while (at_ < args_.size() && args_[at_].starts_with('-')) {
      const CLI::Option* option = find_option(globals_, args_[at_]);
      if (option == nullptr) {
        hint_ = command_option_out_of_place(at_);
        if (!hint_) hint_ = unknown_option(args_[at_]);
        return false;
      }
      const std::size_t width = option_width(*option, args_[at_]);
      if (at_ + width > args_.size()) return false;
      before_group_.push_back({option, at_, width});
      at_ += width;
    }
    group_at_ = at_;
    return true;
  }

  // The group and its command, one level at a time.
  bool read_commands() {
    const CLI::App* level = &root_;
    std::string path = root_.get_name();
    for (std::vector<const CLI::App*> commands = level->get_subcommands({}); !commands.empty();
         commands = level->get_subcommands({})) {
      level = read_command(*level, commands, path);
      if (level == nullptr) return false;
      path += " " + args_[at_];
      ++at_;
    }
    command_ = level;
    return true;
  }

  // The command at at_ among the commands of level, whose words so far are
  // path; nullptr when there is none to go on with.
  const CLI::App* read_command(const CLI::App& level, const std::vector<const CLI::App*>& commands,
                               const std::string& path) {
    std::vector<std::string> names;
    names.reserve(commands.size());
    for (const CLI::App* command : commands) names.push_back(command->get_name());
    const std::string here =
        std::string(names.size() == 1 ? " (the command here is " : " (the commands here are ") +
        join(names, ", ") + ")";
    if (at_ == args_.size()) {
      hint_ = &level == &root_ ? "Missing command" + here
                               : "Missing command after " + level.get_name() + here;
      return nullptr;
    }
    const std::string& word = args_[at_];
    if (find_option(globals_, word) != nullptr) {
      hint_ = misplaced();
      return nullptr;
    }
    if (word.starts_with('-')) {
      if (command_option(word) != nullptr) hint_ = command_option_out_of_place(group_at_);
      if (!hint_) hint_ = unknown_option(word);
      return nullptr;
    }
    const auto next =
        std::find_if(commands.begin(), commands.end(),
                     [&word](const CLI::App* command) { return command->check_name(word); });
    if (next == commands.end()) {
      hint_ = unknown_command(word, path, names, here);
      return nullptr;
    }
    return *next;
  }

  // The command's own arguments, up to "--": a global option among them,
  // else an option the command does not have.
  void read_rest() {
    const std::size_t from = at_;
    for (; at_ < args_.size() && args_[at_] != kEndOfOptions; ++at_) {
      if (find_option(globals_, args_[at_]) != nullptr) {
        hint_ = misplaced();
        return;
      }
    }
    const std::vector<const CLI::Option*> own = command_->get_options();
    for (std::size_t i = from; i < args_.size() && args_[i] != kEndOfOptions; ++i) {
      if (!args_[i].starts_with('-')) continue;
      if (const CLI::Option* option = find_option(own, args_[i])) {
        i += option_width(*option, args_[i]) - 1;  // its value may start with '-'
        continue;
      }
      hint_ = unknown_option(args_[i]);
      return;
    }
  }

  // A command's option before its command, at at_, where the arguments from
  // words_from on are the groups above it: the command line with each such
  // option after its command, or nullopt when the token at at_ is none.
  std::optional<std::string> command_option_out_of_place(std::size_t words_from) const {
    // An option that several commands share belongs to the one named after it.
    for (const auto& [option, command] : command_options_) {
      if (find_option({option}, args_[at_]) == nullptr) continue;
      if (std::optional<std::string> hint = moved_after(*command, words_from)) return hint;
    }
    return std::nullopt;
  }

  // The command line with the options of command at at_ moved after it, or
  // nullopt when command is not named later.
  std::optional<std::string> moved_after(const CLI::App& command, std::size_t words_from) const {
    // The options of the command before the group, then the rest in order.
    std::vector<Occurrence> moved;
    std::size_t i = at_;
    for (; i < args_.size() && args_[i].starts_with('-'); ++i) {
      const CLI::Option* option = option_of(command, args_[i]);
      if (option == nullptr) break;
      const std::size_t width = std::min(option_width(*option, args_[i]), args_.size() - i);
      moved.push_back({option, i, width});
      i += width - 1;
    }
    CorrectedLine line(args_, secret_option_, secret_mask_);
    for (const Occurrence& occurrence : before_group_) line.add(occurrence);
    for (std::size_t word = words_from; word < at_; ++word) line.add({nullptr, word, 1});
    bool placed = false;
    for (; i < args_.size(); ++i) {
      const CLI::Option* option = find_option(globals_, args_[i]);
      const std::size_t width =
          option != nullptr ? std::min(option_width(*option, args_[i]), args_.size() - i) : 1;
      line.add({option, i, width});
      if (option == nullptr && !placed && command.check_name(args_[i])) {
        for (const Occurrence& occurrence : moved) line.add(occurrence);
        placed = true;
      }
      i += width - 1;
    }
    if (!placed) return std::nullopt;
    return "The options of " + command.get_name() +
           " stand after it: " + escape_control(line.text(root_.get_name()));
  }

  const CLI::Option* command_option(std::string_view token) const {
    for (const auto& [option, command] : command_options_) {
      if (find_option({option}, token) != nullptr) return option;
    }
    return nullptr;
  }

  const CLI::Option* option_of(const CLI::App& command, std::string_view token) const {
    for (const auto& [option, owner] : command_options_) {
      if (owner == &command && find_option({option}, token) != nullptr) return option;
    }
    return nullptr;
  }

  // An option that takes one value or none, given more than once before "--".
  std::optional<std::string> repeated() const {
    std::map<const CLI::Option*, int> times;
    for (std::size_t i = 0; i < args_.size() && args_[i] != kEndOfOptions; ++i) {
      const CLI::Option* option = find_option(globals_, args_[i]);
      if (option == nullptr) option = command_option(args_[i]);
      if (option == nullptr) continue;
      i += option_width(*option, args_[i]) - 1;
      if (option->get_items_expected_max() <= 1 && ++times[option] == 2) {
        return option->get_name() + " given twice";
      }
    }
    return std::nullopt;
  }

  // An option of no command of the tree, named without its value (which may
  // be a secret), with the nearest option's name when that is near enough.
  std::optional<std::string> unknown_option(const std::string& token) const {
    const std::vector<const CLI::Option*> options = tree_options(root_);
    if (token == kEndOfOptions || token == "-" || find_option(options, token) != nullptr) {
      return std::nullopt;
    }
    std::vector<std::string> names;
    for (const CLI::Option* option : options) {
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
    const std::string_view name = std::string_view(token).substr(0, token.find('='));
    const std::optional<std::string> meant = nearest(name, names);
    if (!meant) return "The following argument was not expected: " + escape_control(name);
    return "Unknown option: " + escape_control(name) + " (did you mean " + *meant + "?)";
  }

  static std::string unknown_command(const std::string& word, const std::string& path,
                                     const std::vector<std::string>& names,
                                     const std::string& here) {
    const std::string line = "Unknown command: " + escape_control(text::shell_word(word));
    if (word == kHelpWord) return line + " (for help, run: " + path + " --help)";
    const std::optional<std::string> meant = nearest(word, names);
    return line + (meant ? " (did you mean " + *meant + "?)" : here);
  }

  // The global options after the group move before it, each given once.
  std::string misplaced() const {
    CorrectedLine line(args_, secret_option_, secret_mask_);
    std::set<const CLI::Option*> given;
    for (const Occurrence& occurrence : before_group_) {
      line.add(occurrence);
      given.insert(occurrence.option);
    }
    std::vector<Occurrence> rest;
    for (std::size_t i = group_at_; i < args_.size(); ++i) {
      const CLI::Option* option = find_option(globals_, args_[i]);
      if (args_[i] == kEndOfOptions || option == nullptr) {
        rest.push_back({nullptr, i, args_[i] == kEndOfOptions ? args_.size() - i : 1});
        i += rest.back().width - 1;
        continue;
      }
      const std::size_t width = std::min(option_width(*option, args_[i]), args_.size() - i);
      if (given.insert(option).second) line.add({option, i, width});
      i += width - 1;
    }
    for (const Occurrence& occurrence : rest) line.add(occurrence);

    std::vector<std::string> names;
    for (const CLI::Option* option : globals_) names.push_back(option->get_name());
    return "The global options " + join(names, " and ") + " stand before " + args_[group_at_] +
           ": " + escape_control(line.text(root_.get_name()));
  }

  const CLI::App& root_;
  const std::vector<std::string>& args_;
  const std::vector<const CLI::Option*> globals_;
  const std::vector<std::pair<const CLI::Option*, const CLI::App*>> command_options_;
  std::string_view secret_option_, secret_mask_;
  std::vector<Occurrence> before_group_;
  std::size_t group_at_ = 0;
  const CLI::App* command_ = nullptr;  // the command reached, once read_commands went through
  std::size_t at_ = 0;                 // the argument read next
  std::optional<std::string> hint_;
};

}  // namespace

bool is_tree_word(const CLI::App& root, std::string_view word) {
  return is_command_word(root, word) || find_option(tree_options(root), word) != nullptr;
}

std::optional<std::string> value_taken_hint(const CLI::App& root,
                                            const std::vector<std::string>& args) {
  const std::vector<const CLI::Option*> globals = global_options(root);
  for (std::size_t at = 0; at < args.size();) {
    const CLI::Option* option = find_option(globals, args[at]);
    if (option == nullptr) return std::nullopt;
    const std::size_t width = option_width(*option, args[at]);
    if (width == 2 && at + 1 < args.size()) {
      const std::string& value = args[at + 1];
      if (is_command_word(root, value)) {
        return option->get_name() + " took the command " + value + std::string(kValueTaken);
      }
      if (find_option(tree_options(root), value) != nullptr) {
        return option->get_name() + " took the option " +
               escape_control(std::string_view(value).substr(0, value.find('='))) +
               std::string(kValueTaken);
      }
    }
    at += width;
  }
  return std::nullopt;
}

std::optional<std::string> usage_hint(const CLI::App& root, const std::vector<std::string>& args,
                                      std::string_view secret_option,
                                      std::string_view secret_mask) {
  return HintFinder(root, args, secret_option, secret_mask).find();
}

}  // namespace dorv
