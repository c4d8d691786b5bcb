// The options of update-image for pipelines: a bounded wait, a
// machine-readable report, a dry run, log-friendly progress and a baseline
// that must be new. Without them a run is as it always was.
#pragma once

#include <CLI/CLI.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "commands/run.h"

namespace dorv {

// A whole number of seconds, or with a unit s, m or h ("90", "90s", "15m",
// "1h"); nullopt for anything else, or a limit beyond a hundred years.
std::optional<std::chrono::seconds> parse_duration(std::string_view text);

// The options as given on the command line, until the command turns them
// into its inputs.
class UpdateOptions {
 public:
  // Declares the options on update_image; valid while this object lives.
  void add_to(CLI::App& update_image);
  // Once parsing has succeeded.
  UpdateInputs inputs() const;

 private:
  std::string wait_timeout_ = "0";
  std::string output_ = "text";
  std::string progress_ = "auto";
  bool dry_run_ = false;
  bool require_baseline_ = false;
};

}  // namespace dorv
