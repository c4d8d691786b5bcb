/*
 * Checks how the report names the end of a run: first the mapping from exit status and flags to an
 * outcome name, then the matching members in a whole report line.
 */
#include "commands/run_report.h"

#include <gtest/gtest.h>

#include <string>

namespace dorv {
namespace {

TEST(RunReport, OutcomeOfEachWayARunEnds) {
  struct Case {
    ExitStatus status;
    bool dry_run = false;
    bool baseline_skipped = false;
    std::string outcome;
  };
  // Both flags default to false, so a row sets one only where it bears on the result.
  const Case cases[] = {
      {.status = ExitStatus::success, .outcome = "updated"},
      {.status = ExitStatus::success, .baseline_skipped = true, .outcome = "baseline-skipped"},
      {.status = ExitStatus::success, .dry_run = true, .outcome = "dry-run"},
      {.status = ExitStatus::refused, .outcome = "refused"},
      {.status = ExitStatus::failure, .outcome = "failed"},
      {.status = ExitStatus::timed_out, .outcome = "timed-out"},
      {.status = ExitStatus::baseline_required, .outcome = "baseline-required"},
      // Only a success says how it went.
      {.status = ExitStatus::baseline_required,
       .baseline_skipped = true,
       .outcome = "baseline-required"},
      {.status = ExitStatus::hangup, .outcome = "interrupted"},
      {.status = ExitStatus::interrupt, .outcome = "interrupted"},
      {.status = ExitStatus::terminate, .dry_run = true, .outcome = "interrupted"},
  };
  for (const Case& c : cases) {
    // The exit code labels a failing row; rows that share a status, such as the three successes,
    // also share this label.
    SCOPED_TRACE(exit_code(c.status));
    EXPECT_EQ(outcome_name(c.status, c.dry_run, c.baseline_skipped), c.outcome);
  }
}

TEST(RunReport, ReportNamesTheStatusAndItsOutcome) {
  RunInputs inputs;
  inputs.service_id = "svc-1";
  inputs.image_url = "reg.example/app:v2";
  const std::string line =
      report_line(inputs, RunOutcome{}, RunEnd{.status = ExitStatus::interrupt, .message = "中断"},
                  [](std::string text) { return text; });
  // Status is set right before Outcome and the JSON is compact, so one search checks the pair
  // together, with 130 as the exit code of an interrupt.
  EXPECT_NE(line.find(R"("Status":130,"Outcome":"interrupted")"), std::string::npos) << line;
}

}  // namespace
}  // namespace dorv
