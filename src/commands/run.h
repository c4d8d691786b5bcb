// One run of the tool, owned by the entry: what it was given, what it has
// done at the service so far, and where its output goes. The command reads
// it and advances its state; the entry reads the state once the run is over.
#pragma once

#include <ostream>

#include "api/console.h"
#include "api/sdk.h"
#include "cli/global_config.h"
#include "commands/run_state.h"

namespace dorv {

struct Run {
  GlobalConfig global_config;
  // Every setting of the SDK core but the key pair, the region and debug,
  // which the command takes from global_config; its abort check is the
  // run's interrupt check.
  zelmorasdkcore::Configuration sdk;
  RunState state;
  Console console;  // the tool's lines
  // Where the live line of the baseline wait is drawn; none when null.
  std::ostream* progress = nullptr;
};

}  // namespace dorv
