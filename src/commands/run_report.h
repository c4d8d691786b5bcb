// The report of --output json: one JSON object on one line that says how a
// run of update-image ended, for a pipeline to read instead of the lines.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/run.h"
#include "console/exit_status.h"

namespace dorv {

// How the run ended, as the entry saw it.
struct RunEnd {
  ExitStatus status = ExitStatus::success;
  // The run's last line without any "错误：" lead; nullopt on success.
  std::optional<std::string> message = std::nullopt;
  std::chrono::milliseconds elapsed{0};  // since the process started
};

// The report's Outcome of a run that ended with status; a success says
// whether it was a dry run or went ahead without a new baseline.
std::string_view outcome_name(ExitStatus status, bool dry_run, bool baseline_skipped);

// What the run changed at the service, from its state: each true, false, or
// null while its request awaits its answer.
json::Value service_changes(const RunState& state);

// The report as one line of compact JSON, with every text in it that came
// from outside passed through redact (the member names of the service's
// values too); its own member names and fixed values are never passed. The
// bodies of a dry run are used up: they may be a large configuration, which
// then goes once it is written.
std::string report_line(const RunInputs& inputs, RunOutcome& outcome, const RunEnd& end,
                        const std::function<std::string(std::string)>& redact);

}  // namespace dorv
