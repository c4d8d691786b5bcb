#include "cli/command_tree.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/credentials.h"
#include "cli/usage_hints.h"
#include "dorv/version.h"
#include "zelmorasdkcore/redaction.h"

namespace dorv {

namespace {
constexpr char kSecretKeyOption[] = "--sk";

// A command line of the program name alone: the usage stands for the error.
class NoArguments : public CLI::ParseError {
 public:
  NoArguments() : CLI::ParseError("NoArguments", "", CLI::ExitCodes::ArgumentMismatch) {}
};

// A value of the command line that holds a secret, and the marker that
// stands for it in a second parse.
struct SecretValue {
  std::string_view value;
  std::string marker;
};

// The text with each marker replaced by what shown makes of its value.
template <typename Shown>
std::string with_values(std::string text, const std::vector<SecretValue>& values,
                        const Shown& shown) {
  for (const SecretValue& secret : values) {
    const std::string value = shown(secret.value);
    for (auto at = text.find(secret.marker); at != std::string::npos;
         at = text.find(secret.marker, at + value.size())) {
      text.replace(at, secret.marker.size(), value);
    }
  }
  return text;
}

// The secrets hidden in each value where it stands as a token of its own in
// the message: where the message cannot tell its words from the values it
// quotes.
std::string hidden_as_tokens(const std::string& message, const std::vector<SecretValue>& values,
                             const zelmorasdkcore::Secrets& secrets) {
  struct Quote {
    std::size_t at;
    std::string_view value;
  };
  std::vector<Quote> quotes;
  for (const SecretValue& secret : values) {
    for (auto at = message.find(secret.value); at != std::string::npos;
         at = message.find(secret.value, at + 1)) {
      if (zelmorasdkcore::stands_alone(message, at, secret.value.size())) {
        quotes.push_back({at, secret.value});
      }
    }
  }
  // The longest of those that start at one place; any that overlap one
  // before them stays as it is.
  std::sort(quotes.begin(), quotes.end(), [](const Quote& a, const Quote& b) {
    return a.at != b.at ? a.at < b.at : a.value.size() > b.value.size();
  });
  std::string hidden;
  std::size_t copied = 0;
  for (const Quote& quote : quotes) {
    if (quote.at < copied) continue;
    hidden.append(message, copied, quote.at - copied);
    hidden += secrets.redact(quote.value);
    copied = quote.at + quote.value.size();
  }
  hidden.append(message, copied);
  return hidden;
}

// A key given as an empty text would sign every request with it.
const CLI::Validator kNotEmpty(
    [](const std::string& value) { return value.empty() ? std::string("must not be empty") : ""; },
    "");
}  // namespace

CommandTree::CommandTree(std::shared_ptr<zelmorasdkcore::Secrets> secrets)
    : secrets_(std::move(secrets)) {
  // A command line is visible to every user of the machine and stays in the
  // shell's history; the environment keeps the key pair out of both. An
  // option given wins, an empty variable counts as unset.
  app_.add_option("--ak", ak_, "Access Key ID, aka AK, of Zelmora")
      ->required()
      ->check(kNotEmpty)
      ->envname(kAccessKeyVariable);
  app_.add_option(kSecretKeyOption, sk_, "Secret Access Key, aka SK, of Zelmora")
      ->required()
      ->check(kNotEmpty)
      ->envname(kSecretKeyVariable);
  app_.add_option("--region", region_, "Region of Zelmora resources")
      ->capture_default_str()
      ->envname(kRegionVariable);
  app_.add_flag("--verbose", verbose_, "Print verbose logs")->disable_flag_override();
  app_.set_version_flag("--version", std::string(kProgramName) + " " + DORV_VERSION);
  app_.require_subcommand(1);
  // Global options stand before the group; the group and its command do not
  // pass unknown options up to the root.
  app_.fallthrough(false);

  CLI::App* wyl = app_.add_subcommand("wyl");
  wyl->require_subcommand(1);

  CLI::App* update_image = wyl->add_subcommand("update-image");
  update_image->add_option("service_id", service_id_)->required();
  update_image->add_option("image_url", image_url_)->required();
  update_options_.add_to(*update_image);
}

CommandTree::~CommandTree() { zelmorasdkcore::wipe(sk_); }

RunInputs CommandTree::parse(int argc, const char* const* argv,
                             const EnvironmentValues& environment, char** process_argv) {
  constexpr std::string_view kSk = kSecretKeyOption, kSkIs = "--sk=";
  // The value's bytes from offset on; its length, as encoded, is the
  // process's own.
  const auto wipe = [process_argv](int index, std::size_t offset) {
    if (process_argv == nullptr) return;
    char* value = process_argv[index] + offset;
    std::memset(value, '*', std::strlen(value));
  };
  // A command's name taken as the key (`--sk $UNSET wyl ...`) is no secret,
  // and is shown so that the mistake can be seen.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == kSk && i + 1 < argc && !is_command_word(app_, argv[i + 1])) {
      secrets_->add(argv[i + 1]);
      wipe(i + 1, 0);
    }
    if (arg.starts_with(kSkIs)) {
      secrets_->add(arg.substr(kSkIs.size()));
      wipe(i, kSkIs.size());
    }
  }
  std::string from_environment = value_of(environment, kSecretKeyVariable);
  secrets_->add(from_environment);
  zelmorasdkcore::wipe(from_environment);
  if (argc <= 1) throw NoArguments();
  try {
    app_.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) throw;  // help or version
    const std::string hidden = hidden_in_arguments(usage_message(error, argc, argv), argc, argv);
    if (hidden == error.what()) throw;
    throw CLI::ParseError(hidden, error.get_exit_code());
  }
  // CLI11 reads the variables of envname itself, as the process holds them,
  // for whether an option is given and for the help; an option not on the
  // command line takes its variable's value as decoded instead.
  for (const auto& [option, variable, value] :
       {std::tuple{"--ak", kAccessKeyVariable, &ak_},
        std::tuple{kSecretKeyOption, kSecretKeyVariable, &sk_},
        std::tuple{"--region", kRegionVariable, &region_}}) {
    std::string decoded = value_of(environment, variable);
    if (!decoded.empty() && !option_given(argc, argv, option)) *value = decoded;
    zelmorasdkcore::wipe(decoded);
  }
  // The root and wyl each require their one command: update-image it is.
  return RunInputs{GlobalConfig{ZelmoraConfig{ak_, sk_, region_}, verbose_}, service_id_,
                   image_url_, update_options_.inputs()};
}

std::string CommandTree::usage_message(const CLI::ParseError& error, int argc,
                                       const char* const* argv) const {
  std::optional<std::string> hint =
      usage_hint(app_, std::vector<std::string>(argv + 1, argv + argc), kSecretKeyOption,
                 zelmorasdkcore::kRedacted);
  if (!hint) hint = with_variable(error);
  return hint ? *hint : error.what();
}

// The values are told from the words by a second parse of the same command
// line with a marker in place of each value that holds a secret: where it
// fails the same way, the markers stand where the values are quoted.
std::string CommandTree::hidden_in_arguments(const std::string& message, int argc,
                                             const char* const* argv) const {
  std::vector<std::string> marked(argv, argv + argc);
  std::vector<SecretValue> values;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    std::size_t value_at = 0;  // an option's value also after its "--name="
    if (argument.starts_with('-')) {
      value_at = argument.find('=');
      if (value_at == std::string_view::npos) continue;
      ++value_at;
    }
    const std::string_view value = argument.substr(value_at);
    if (value.empty() || secrets_->redact(value) == value) continue;
    values.push_back({value, "dorvQuotedValue" + std::to_string(values.size()) + "x"});
    marked[static_cast<std::size_t>(i)].replace(value_at, std::string::npos, values.back().marker);
  }
  if (values.empty()) return message;

  CommandTree second;
  std::vector<const char*> marked_argv;
  marked_argv.reserve(marked.size());
  for (const std::string& argument : marked) marked_argv.push_back(argument.c_str());
  std::string marked_message;
  try {
    second.app_.parse(argc, marked_argv.data());
  } catch (const CLI::ParseError& error) {
    marked_message = second.usage_message(error, argc, marked_argv.data());
  }
  const auto as_given = [](std::string_view value) { return std::string(value); };
  if (!marked_message.empty() && with_values(marked_message, values, as_given) == message) {
    return with_values(marked_message, values,
                       [this](std::string_view value) { return secrets_->redact(value); });
  }
  return hidden_as_tokens(message, values, *secrets_);
}

std::optional<std::string> CommandTree::with_variable(const CLI::ParseError& error) const {
  if (dynamic_cast<const CLI::RequiredError*>(&error) == nullptr) return std::nullopt;
  for (const CLI::Option* option : app_.get_options()) {
    const std::string required = option->get_name() + " is required";
    if (!option->get_envname().empty() && error.what() == required) {
      return required + " (or set " + option->get_envname() + ")";
    }
  }
  return std::nullopt;
}

ExitStatus CommandTree::report(const CLI::ParseError& error, const Console& console) const {
  if (dynamic_cast<const NoArguments*>(&error) != nullptr) {
    std::cerr << console.converted(app_.help()) << std::flush;
    return ExitStatus::usage;
  }
  std::ostringstream usage;
  const int code = app_.exit(error, std::cout, usage);
  std::cerr << console.converted(usage.str()) << std::flush;
  return code == 0 ? ExitStatus::success : ExitStatus::usage;
}

}  // namespace dorv
