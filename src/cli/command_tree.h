// The command line of dorv: the root with the global options, the group wyl,
// and its commands update-image, describe-service and describe-baseline.
#pragma once

#include <CLI/CLI.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/credentials_file.h"
#include "cli/terminal_text.h"
#include "cli/update_options.h"
#include "commands/run.h"
#include "console/exit_status.h"
#include "environment/environment.h"
#include "zelmorasdkcore/redaction.h"

namespace dorv {

inline constexpr char kProgramName[] = "dorv";
inline constexpr char kDescribeServiceCommand[] = "describe-service";
inline constexpr char kDescribeBaselineCommand[] = "describe-baseline";

class CommandTree {
 public:
  // parse() adds every value given to --sk, wherever on the command line it
  // stood (a usage error may quote a misplaced one), and the secret key of
  // the environment and of the profile read to secrets.
  explicit CommandTree(std::shared_ptr<zelmorasdkcore::Secrets> secrets =
                           std::make_shared<zelmorasdkcore::Secrets>());
  CommandTree(const CommandTree&) = delete;
  CommandTree& operator=(const CommandTree&) = delete;
  ~CommandTree();

  // Parses the process arguments and returns the inputs of the command they
  // call for; sends nothing. An option not
  // given takes its variable's value from environment, else the value of
  // the profile of the credentials file (credentials_file.h), which is read
  // only when it is named or gives a value. Throws CLI::ParseError for a
  // usage error or a call for help or version; a usage error says what went
  // wrong where it can tell (usage_hint()), a file or profile that cannot be
  // used is one too.
  // process_argv, when given, is the process's own argument vector, of which
  // argv is the decoded copy: the bytes of every --sk value in it are
  // overwritten with '*' once read, before anything else, since every user
  // of the machine can read them (ps, /proc/PID/cmdline).
  RunInputs parse(int argc, const char* const* argv, const EnvironmentValues& environment,
                  char** process_argv = nullptr);

  // Prints what CLI11 prints for the error (help and version on standard
  // output, usage errors on standard error in the console's character set,
  // the secrets hidden by parse() in the arguments they quote; the usage for
  // a command line without arguments) and returns the exit status: success
  // for help and version, usage else.
  ExitStatus report(const CLI::ParseError& error, const Console& console) const;

  // Where the value of the option (--ak, --sk or --region) came from, once
  // parse() returned, as a message names it: the option, its variable (also
  // for a default), or the file and profile with the key.
  std::string source_of(std::string_view option) const;

 private:
  // What a usage error says: its hint, the required option with its
  // variable, or CLI11's message.
  std::string usage_message(const CLI::ParseError& error, int argc, const char* const* argv) const;
  // The message with the secrets hidden in the values of the command line
  // it quotes alone, never in its own words.
  std::string hidden_in_arguments(const std::string& message, int argc,
                                  const char* const* argv) const;
  // The inputs of the command that was parsed.
  RunInputs parsed_inputs() const;
  // A required option that is missing, named with the variable that can
  // give it instead; nullopt for any other error.
  std::optional<std::string> with_variable(const CLI::ParseError& error) const;

  // The steps of parse(): the secret keys of the arguments and of the
  // environment added to the secrets (and wiped from process_argv); the
  // parser's run, after the check of a value taken for a word of the tree;
  // the values of the options not given taken from their variables or the
  // profile.
  void take_secrets(int argc, const char* const* argv, const EnvironmentValues& environment,
                    char** process_argv);
  void parse_arguments(int argc, const char* const* argv, const EnvironmentValues& environment);
  void take_values(int argc, const char* const* argv, const EnvironmentValues& environment);
  // Whether the error is that of a key missing.
  static bool key_missing(const CLI::ParseError& error);
  // Lifts the requirement of each key the profile gives; whether it lifted any.
  bool lift_keys_of_profile(int argc, const char* const* argv,
                            const EnvironmentValues& environment);
  // The profile asked for, read once, its secret key added to the secrets;
  // null when there is none. Throws CLI::ParseError when it cannot be used.
  const Profile* profile_of(int argc, const char* const* argv,
                            const EnvironmentValues& environment);

  CLI::App app_{"", kProgramName};
  std::string ak_;
  std::string sk_;
  std::string region_ = kDefaultRegion;
  std::string profile_name_;
  bool verbose_ = false;
  std::string service_id_;
  std::string image_url_;
  UpdateOptions update_options_;
  CLI::App* describe_service_ = nullptr;
  CLI::App* describe_baseline_ = nullptr;
  std::string image_id_;
  std::string describe_output_ = "text";

  std::shared_ptr<zelmorasdkcore::Secrets> secrets_;
  bool profile_read_ = false;
  std::optional<Profile> profile_;
  std::string profile_place_;  // the file and the profile, as a message names them
  std::map<std::string, std::string, std::less<>> sources_;
};

}  // namespace dorv
