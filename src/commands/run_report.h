// The report of --output json: one JSON object on one line that says how a
// run of update-image ended, for a pipeline to read instead of the lines.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "commands/run.h"

namespace dorv {

// How the run ended, as the entry saw it.
struct RunEnd {
  int status = 0;
  bool interrupted = false;  // by a signal
  // The run's last line without any "错误：" lead; nullopt on success.
  std::optional<std::string> message;
};

// What the run changed at the service, from its state: each true, false, or
// null while its request awaits its answer.
json::Value service_changes(const RunState& state);

// The report as one line of compact JSON, with every text in it passed
// through redact.
std::string report_line(const Run& run, const RunEnd& end,
                        const std::function<std::string(std::string)>& redact);

}  // namespace dorv
