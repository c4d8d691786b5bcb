#include "cli/command_tree.h"

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string_view>

#include "commands/update_image.h"
#include "dorv/version.h"
#include "zelmorasdkcore/redaction.h"

namespace dorv {

namespace {
constexpr int kUsageStatus = 2;
}

CommandTree::CommandTree() {
  // A command line is visible to every user of the machine and stays in the
  // shell's history; the environment keeps the key pair out of both. An
  // option given wins, an empty variable counts as unset.
  app_.add_option("--ak", ak_, "Access Key ID, aka AK, of Zelmora")
      ->required()
      ->envname(kAccessKeyVariable);
  app_.add_option("--sk", sk_, "Secret Access Key, aka SK, of Zelmora")
      ->required()
      ->envname(kSecretKeyVariable);
  app_.add_option("--region", region_, "Region of Zelmora resources")->capture_default_str();
  app_.add_flag("--verbose", verbose_, "Print verbose logs")->disable_flag_override();
  app_.set_version_flag("--version", std::string(kProgramName) + " " + DORV_VERSION);
  app_.require_subcommand(1);
  // Global options stand before the group; the group and its command do not
  // pass unknown options up to the root.
  app_.fallthrough(false);
  app_.callback([this] {
    global_config_ = GlobalConfig{ZelmoraConfig{ak_, sk_, region_}, verbose_};
  });

  CLI::App* wyl = app_.add_subcommand("wyl");
  wyl->require_subcommand(1);

  CLI::App* update_image = wyl->add_subcommand("update-image");
  update_image->add_option("service_id", service_id_)->required();
  update_image->add_option("image_url", image_url_)->required();
  update_image->callback([this] {
    command_ = [this](Run& run) { wyl_update_service_image(run, service_id_, image_url_); };
  });
}

void CommandTree::parse(int argc, const char* const* argv) {
  constexpr std::string_view kSk = "--sk", kSkIs = "--sk=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == kSk && i + 1 < argc) secret_keys_.emplace_back(argv[i + 1]);
    if (arg.starts_with(kSkIs)) secret_keys_.emplace_back(arg.substr(kSkIs.size()));
  }
  const char* from_environment = std::getenv(kSecretKeyVariable);
  if (from_environment != nullptr && *from_environment != '\0') {
    secret_keys_.emplace_back(from_environment);
  }
  app_.parse(argc, argv);
}

int CommandTree::report(const CLI::ParseError& error, const Console& console) const {
  std::ostringstream usage;
  const int status = app_.exit(error, std::cout, usage);
  std::cerr << console.written(redact(usage.str())) << std::flush;
  return status == 0 ? 0 : kUsageStatus;
}

std::string CommandTree::redact(std::string text) const {
  for (const std::string& key : secret_keys_) text = zelmorasdkcore::redact(text, {key});
  return text;
}

void CommandTree::run(Run& run) const {
  if (command_) command_(run);
}

}  // namespace dorv
