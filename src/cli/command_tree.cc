#include "cli/command_tree.h"

#include "commands/update_image.h"

namespace dorv {

namespace {
constexpr int kUsageStatus = 2;
}

CommandTree::CommandTree() {
  app_.add_option("--ak", ak_, "Access Key ID, aka AK, of Zelmora")->required();
  app_.add_option("--sk", sk_, "Secret Access Key, aka SK, of Zelmora")->required();
  app_.add_option("--region", region_, "Region of Zelmora resources")->capture_default_str();
  app_.add_flag("--verbose", verbose_, "Print verbose logs")->disable_flag_override();
  app_.require_subcommand(1);
  app_.callback([this] {
    global_config_ = GlobalConfig{ZelmoraConfig{ak_, sk_, region_}, verbose_};
  });

  CLI::App* wyl = app_.add_subcommand("wyl");
  wyl->require_subcommand(1);

  CLI::App* update_image = wyl->add_subcommand("update-image");
  update_image->add_option("service_id", service_id_)->required();
  update_image->add_option("image_url", image_url_)->required();
  update_image->callback([this] {
    command_ = [this] { wyl_update_service_image(*global_config_, service_id_, image_url_); };
  });
}

void CommandTree::parse(int argc, const char* const* argv) { app_.parse(argc, argv); }

int CommandTree::report(const CLI::ParseError& error) const {
  return app_.exit(error) == 0 ? 0 : kUsageStatus;
}

void CommandTree::run() const {
  if (command_) command_();
}

}  // namespace dorv
