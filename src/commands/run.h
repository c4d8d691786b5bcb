// One run of update-image, as data that flows one way: the inputs and the
// context go down unchanged, and the command writes only into the outcome,
// which its caller owns and reads once the run is over, however it ended.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "api/api_errors.h"
#include "api/dorv_api.h"
#include "cli/global_config.h"
#include "commands/run_state.h"
#include "console/console.h"
#include "json/value.h"
#include "zelmorasdkcore/configuration.h"

namespace dorv {

enum class OutputMode { text, json };
enum class ProgressMode { automatic, plain, none };

// What update-image was asked to do beyond its two arguments; the defaults
// are a run without any of its options.
struct UpdateInputs {
  std::chrono::seconds wait_timeout{0};  // no limit when 0
  OutputMode output = OutputMode::text;
  ProgressMode progress = ProgressMode::automatic;
  bool dry_run = false;
  bool require_baseline = false;
};

// The commands of wyl: the one that changes the service, and the two that
// only look at it.
enum class Command { update_image, describe_service, describe_baseline };

// What the command line gave the run.
struct RunInputs {
  GlobalConfig global_config;
  std::string service_id;  // of update-image and describe-service
  std::string image_url;   // of update-image
  UpdateInputs options;    // of update-image; of the others only output
  Command command = Command::update_image;
  std::string image_id = "";  // of describe-baseline
};

// What the entry lends the run: how requests go out, where the lines go and
// who shows the baseline wait.
struct RunContext {
  // Every setting of the SDK core but the key pair, the region and debug,
  // which come from the inputs, on_attempt, with which the command counts
  // the requests, and on_retry, with which it tells the progress.
  zelmorasdkcore::Configuration sdk;
  std::string dorv_service;          // the value of DORV_SERVICE; "" when unset
  Console console;                   // the tool's lines
  WaitObserver* progress = nullptr;  // nobody when null; not owned
};

// What the run learnt on its way, for the report of --output json.
struct RunRecord {
  // PrimeContainer's ImageUrl and ImageDigest as fetched, each null when
  // absent; nullopt before a fetch.
  std::optional<json::Value> previous;
  std::optional<std::string> image_id;        // of the registered baseline
  std::optional<std::string> baseline_value;  // once it came
  bool baseline_skipped = false;              // both registrations conflicted
  // The last request, when it failed: what ended a run that failed with it.
  std::optional<RequestError> failed_request;
  // The bodies a dry run would have sent.
  std::optional<json::Value> would;
  // Attempts that went out to the service, each retry counted.
  int requests = 0;
};

struct RunOutcome {
  RunState state;  // what the service has been told, at every moment
  RunRecord record;
};

}  // namespace dorv
