#include "cli/command_tree.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string_view>
#include <tuple>
#include <utility>

#include "cli/credentials.h"
#include "cli/credentials_file.h"
#include "cli/usage_hints.h"
#include "dorv/version.h"
#include "zelmorasdkcore/redaction.h"

namespace dorv {

namespace {
constexpr char kAccessKeyOption[] = "--ak";
constexpr char kSecretKeyOption[] = "--sk";
constexpr char kRegionOption[] = "--region";
constexpr char kProfileOption[] = "--profile";

// A command line of the program name alone: the usage stands for the error.
class NoArguments : public CLI::ParseError {
 public:
  NoArguments() : CLI::ParseError("NoArguments", "", CLI::ExitCodes::ArgumentMismatch) {}
};

// A value from outside that holds a secret, and the marker that stands for
// it in a second parse of the command line.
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
  app_.add_option(kAccessKeyOption, ak_, "Access Key ID, aka AK, of Zelmora")
      ->required()
      ->check(kNotEmpty)
      ->envname(kAccessKeyVariable);
  app_.add_option(kSecretKeyOption, sk_, "Secret Access Key, aka SK, of Zelmora")
      ->required()
      ->check(kNotEmpty)
      ->envname(kSecretKeyVariable);
  app_.add_option(kRegionOption, region_, "Region of Zelmora resources")
      ->capture_default_str()
      ->envname(kRegionVariable);
  // What the options and the variables leave out comes from the profile.
  app_.add_option(kProfileOption, profile_name_, "Profile of the credentials file")
      ->check(kNotEmpty)
      ->envname(kProfileVariable);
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

  // The two that only look, after any outcome of update-image; of its
  // options they take only --output.
  describe_service_ = wyl->add_subcommand(kDescribeServiceCommand);
  describe_service_->add_option("service_id", service_id_)->required();
  describe_baseline_ = wyl->add_subcommand(kDescribeBaselineCommand);
  describe_baseline_->add_option("image_id", image_id_)->required();
  for (CLI::App* describe : {describe_service_, describe_baseline_}) {
    describe
        ->add_option("--output", describe_output_,
                     "json: what the service answered as one line of compact JSON")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
  }
}

CommandTree::~CommandTree() { zelmorasdkcore::wipe(sk_); }

RunInputs CommandTree::parse(int argc, const char* const* argv,
                             const EnvironmentValues& environment, char** process_argv) {
  take_secrets(argc, argv, environment, process_argv);
  if (argc <= 1) throw NoArguments();
  parse_arguments(argc, argv, environment);
  take_values(argc, argv, environment);
  // Named, the profile must be there even when nothing is taken from it.
  if (option_given(argc, argv, kProfileOption) ||
      !value_of(environment, kProfileVariable).empty()) {
    profile_of(argc, argv, environment);
  }
  return parsed_inputs();
}

RunInputs CommandTree::parsed_inputs() const {
  // The root and wyl each require their one command.
  RunInputs inputs{.global_config = GlobalConfig{ZelmoraConfig{ak_, sk_, region_}, verbose_},
                   .service_id = service_id_,
                   .image_url = image_url_,
                   .options = update_options_.inputs(),
                   .command = Command::update_image,
                   .image_id = image_id_};
  if (describe_service_->parsed() || describe_baseline_->parsed()) {
    inputs.command =
        describe_service_->parsed() ? Command::describe_service : Command::describe_baseline;
    inputs.options = UpdateInputs{};
    inputs.options.progress = ProgressMode::none;  // one request, no wait
    inputs.options.output = describe_output_ == "json" ? OutputMode::json : OutputMode::text;
  }
  return inputs;
}

void CommandTree::take_secrets(int argc, const char* const* argv,
                               const EnvironmentValues& environment, char** process_argv) {
  constexpr std::string_view kSk = kSecretKeyOption, kSkIs = "--sk=";
  // The value's bytes from offset on; its length, as encoded, is the
  // process's own.
  const auto wipe = [process_argv](int index, std::size_t offset) {
    if (process_argv == nullptr) return;
    char* value = process_argv[index] + offset;
    std::memset(value, '*', std::strlen(value));
  };
  // A command's or an option's name taken as the key (`--sk $UNSET wyl ...`)
  // is no secret, and is shown so that the mistake can be seen.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == kSk && i + 1 < argc && !is_tree_word(app_, argv[i + 1])) {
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
}

void CommandTree::parse_arguments(int argc, const char* const* argv,
                                  const EnvironmentValues& environment) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Before the parser, which takes such a value as it is.
  if (std::optional<std::string> hint = value_taken_hint(app_, args)) {
    throw CLI::ParseError(hidden_in_arguments(*hint, argc, argv), CLI::ExitCodes::ArgumentMismatch);
  }
  for (bool keys_lifted = false;;) {
    try {
      app_.parse(argc, argv);
      return;
    } catch (const CLI::ParseError& error) {
      if (error.get_exit_code() == 0) throw;  // help or version
      // A key the profile gives is no longer required: parsed again, the
      // command line says what else is wrong with it.
      if (!keys_lifted && key_missing(error) &&
          !usage_hint(app_, args, kSecretKeyOption, zelmorasdkcore::kRedacted)) {
        keys_lifted = true;
        if (lift_keys_of_profile(argc, argv, environment)) continue;
      }
      const std::string hidden = hidden_in_arguments(usage_message(error, argc, argv), argc, argv);
      if (hidden == error.what()) throw;
      throw CLI::ParseError(hidden, error.get_exit_code());
    }
  }
}

void CommandTree::take_values(int argc, const char* const* argv,
                              const EnvironmentValues& environment) {
  // CLI11 reads the variables of envname itself, as the process holds them,
  // for whether an option is given and for the help; an option not on the
  // command line takes its variable's value as decoded instead, and one of
  // neither the profile's.
  for (const auto& [option, variable, value, key, key_name] :
       {std::tuple{kAccessKeyOption, kAccessKeyVariable, &ak_, &Profile::access_key_id,
                   "access_key_id"},
        std::tuple{kSecretKeyOption, kSecretKeyVariable, &sk_, &Profile::secret_access_key,
                   "secret_access_key"},
        std::tuple{kRegionOption, kRegionVariable, &region_, &Profile::region, "region"}}) {
    std::string& source = sources_[option];
    source = option;
    if (option_given(argc, argv, option)) continue;
    source = variable;  // also for a default
    std::string decoded = value_of(environment, variable);
    const bool from_variable = !decoded.empty();
    if (from_variable) *value = decoded;
    zelmorasdkcore::wipe(decoded);
    if (from_variable) continue;
    const Profile* profile = profile_of(argc, argv, environment);
    if (profile == nullptr || !(profile->*key)) continue;
    *value = *(profile->*key);
    source = profile_place_ + " " + key_name;
  }
}

bool CommandTree::key_missing(const CLI::ParseError& error) {
  if (dynamic_cast<const CLI::RequiredError*>(&error) == nullptr) return false;
  const std::string_view what = error.what();
  return what == std::string(kAccessKeyOption) + " is required" ||
         what == std::string(kSecretKeyOption) + " is required";
}

bool CommandTree::lift_keys_of_profile(int argc, const char* const* argv,
                                       const EnvironmentValues& environment) {
  const Profile* profile = profile_of(argc, argv, environment);
  if (profile == nullptr) return false;
  bool lifted = false;
  for (const auto& [option, key] : {std::pair{kAccessKeyOption, &Profile::access_key_id},
                                    std::pair{kSecretKeyOption, &Profile::secret_access_key}}) {
    CLI::Option* parsed = app_.get_option(option);
    if (parsed->get_required() && profile->*key) {
      parsed->required(false);
      lifted = true;
    }
  }
  return lifted;
}

const Profile* CommandTree::profile_of(int argc, const char* const* argv,
                                       const EnvironmentValues& environment) {
  if (profile_read_) return profile_ ? &*profile_ : nullptr;
  profile_read_ = true;
  const ProfileRequest request =
      profile_request(environment, option_given(argc, argv, kProfileOption) ? profile_name_ : "");
  try {
    profile_ = read_profile(request);
  } catch (const CredentialsFileError& error) {
    // The secrets hidden in the file's path and the profile's name alone.
    std::vector<SecretValue> values;
    for (const std::string* outside : {&request.file, &request.profile}) {
      if (secrets_->redact(*outside) != *outside) values.push_back({*outside, ""});
    }
    throw CLI::ParseError(hidden_as_tokens(error.what(), values, *secrets_),
                          CLI::ExitCodes::FileError);
  }
  if (!profile_) return nullptr;
  if (profile_->secret_access_key) secrets_->add(*profile_->secret_access_key);
  profile_place_ = shown(request.file, *secrets_) + " [" + shown(request.profile, *secrets_) + "]";
  return &*profile_;
}

std::string CommandTree::source_of(std::string_view option) const {
  const auto found = sources_.find(option);
  return found == sources_.end() ? std::string(option) : found->second;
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
  if (std::optional<std::string> hint = value_taken_hint(
          second.app_, std::vector<std::string>(marked.begin() + 1, marked.end()))) {
    marked_message = *hint;
  } else {
    try {
      second.app_.parse(argc, marked_argv.data());
    } catch (const CLI::ParseError& error) {
      marked_message = second.usage_message(error, argc, marked_argv.data());
    }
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
