// One run of the tool, owned by the entry: what it was given, what it has
// done at the service so far, and where its output goes. The command reads
// it and advances its state; the entry reads the state once the run is over.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "api/console.h"
#include "cli/global_config.h"
#include "commands/run_state.h"
#include "json/value.h"
#include "zelmorasdkcore/configuration.h"

namespace dorv {

enum class OutputMode { text, json };
enum class ProgressMode { automatic, plain, none };

inline constexpr std::chrono::seconds kHeartbeat{30};

// What update-image was asked to do beyond its two arguments; the defaults
// are a run without any of its options.
struct UpdateInputs {
  std::chrono::seconds wait_timeout{0};  // no limit when 0
  OutputMode output = OutputMode::text;
  ProgressMode progress = ProgressMode::automatic;
  bool dry_run = false;
  bool require_baseline = false;
  // How often the plain progress says that the wait goes on.
  std::chrono::milliseconds heartbeat = kHeartbeat;
};

// What the run learnt on its way, for the report of --output json.
struct RunRecord {
  std::string service_id;
  std::string image_url;
  // PrimeContainer's ImageUrl and ImageDigest as fetched, each null when
  // absent; nullopt before a fetch.
  std::optional<json::Value> previous;
  std::optional<std::string> image_id;        // of the registered baseline
  std::optional<std::string> baseline_value;  // once it came
  bool baseline_skipped = false;              // both registrations conflicted
  // The bodies a dry run would have sent.
  std::optional<json::Value> would;
};

struct Run {
  GlobalConfig global_config;
  UpdateInputs inputs;
  // Every setting of the SDK core but the key pair, the region and debug,
  // which the command takes from global_config; its abort check is the
  // run's interrupt check.
  zelmorasdkcore::Configuration sdk;
  RunState state;
  RunRecord record;
  Console console;  // the tool's lines
  // Where the wait is shown (a live line, or plain lines); none when null.
  std::ostream* progress = nullptr;
  // Attempts that went out to the service, counted by the SDK core.
  int requests = 0;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

}  // namespace dorv
