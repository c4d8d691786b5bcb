// The command line of dorv: the root with the global options, the group wyl,
// and its command update-image.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/environment.h"
#include "api/exit_status.h"
#include "cli/global_config.h"
#include "cli/update_options.h"
#include "commands/run.h"
#include "zelmorasdkcore/redaction.h"

namespace dorv {

inline constexpr char kProgramName[] = "dorv";
// When neither --region nor its variable is given.
inline constexpr char kDefaultRegion[] = "cn-beijing";

class CommandTree {
 public:
  // parse() adds every value given to --sk, wherever on the command line it
  // stood (a usage error may quote a misplaced one), and the secret key of
  // the environment to secrets.
  explicit CommandTree(std::shared_ptr<zelmorasdkcore::Secrets> secrets =
                           std::make_shared<zelmorasdkcore::Secrets>());
  CommandTree(const CommandTree&) = delete;
  CommandTree& operator=(const CommandTree&) = delete;

  // Parses the process arguments and selects the command; sends nothing.
  // Throws CLI::ParseError for a usage error or a call for help or version;
  // a usage error says what went wrong where it can tell (usage_hint()).
  void parse(int argc, const char* const* argv);

  // Prints what CLI11 prints for the error (help and version on standard
  // output, usage errors on standard error, written as console writes its
  // lines, so without the secrets when console hides those of the tree; the
  // usage for a command line without arguments) and returns the exit status:
  // success for help and version, usage else.
  ExitStatus report(const CLI::ParseError& error, const Console& console) const;

  // Runs the command that parse() selected as run, whose GlobalConfig the
  // caller has taken from global_config().
  void run(Run& run) const;

  // Stored by the root command once parsing has succeeded.
  const std::optional<GlobalConfig>& global_config() const { return global_config_; }
  const std::string& service_id() const { return service_id_; }
  const std::string& image_url() const { return image_url_; }
  // The options of update-image beyond its arguments, once parsing has succeeded.
  UpdateInputs update_inputs() const { return update_options_.inputs(); }

 private:
  CLI::App app_{"", kProgramName};
  std::string ak_;
  std::string sk_;
  std::string region_ = kDefaultRegion;
  bool verbose_ = false;
  std::string service_id_;
  std::string image_url_;
  UpdateOptions update_options_;

  std::shared_ptr<zelmorasdkcore::Secrets> secrets_;

  std::optional<GlobalConfig> global_config_;
  // Run after parse() returns, when the root has stored the GlobalConfig
  // whatever order CLI11 runs its callbacks in.
  std::function<void(Run&)> command_;
};

}  // namespace dorv
