// The statuses dorv exits with, each named once: main returns one of them.
#pragma once

#include <csignal>
#include <optional>

namespace dorv {

enum class ExitStatus : int {
  success = 0,
  // The run ended with one of the tool's own lines on standard output.
  refused = 1,
  usage = 2,
  // Any other failure, diagnosed in one line on standard error.
  failure = 3,
  // --wait-timeout passed without the baseline value.
  timed_out = 4,
  // --require-baseline, and both registrations conflicted.
  baseline_required = 5,
  // Cut short by SIGHUP, SIGINT or SIGTERM: as a shell reports a process
  // the signal ended, 128 + the signal's number.
  hangup = 129,
  interrupt = 130,
  terminate = 143,
};

// The status of a run that the signal cut short; nullopt for any signal but
// the three the tool catches, and for 0 (none came).
constexpr std::optional<ExitStatus> interrupted_by(int signal) {
  switch (signal) {
    case SIGHUP:
      return ExitStatus::hangup;
    case SIGINT:
      return ExitStatus::interrupt;
    case SIGTERM:
      return ExitStatus::terminate;
    default:
      return std::nullopt;
  }
}

// What main returns.
constexpr int exit_code(ExitStatus status) { return static_cast<int>(status); }

}  // namespace dorv
