/*
 * Runs interrupted_by over a table of signals: three that map to a status, and two values that
 * must give nullopt.
 */
#include "console/exit_status.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace dorv {
namespace {

TEST(ExitStatus, OfTheSignalThatCutTheRunShort) {
  struct Case {
    int signal;
    std::optional<ExitStatus> status;
  };
  const Case cases[] = {
      {.signal = SIGHUP, .status = ExitStatus::hangup},
      {.signal = SIGINT, .status = ExitStatus::interrupt},
      {.signal = SIGTERM, .status = ExitStatus::terminate},
      {.signal = 0, .status = std::nullopt},        // none came
      {.signal = SIGALRM, .status = std::nullopt},  // not one the tool catches
  };
  for (const Case& c : cases) {
    // Names the failing row by its signal number, as all rows share one expectation.
    SCOPED_TRACE(c.signal);
    EXPECT_EQ(interrupted_by(c.signal), c.status);
  }
}

}  // namespace
}  // namespace dorv
