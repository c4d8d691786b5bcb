#include "commands/run_report.h"

#include <gtest/gtest.h>

#include <string>

#include "json/parse.h"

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
  RunOutcome outcome;
  const std::string line =
      report_line(inputs, outcome, RunEnd{.status = ExitStatus::interrupt, .message = "中断"},
                  [](std::string text) { return text; });
  EXPECT_NE(line.find(R"("Status":130,"Outcome":"interrupted")"), std::string::npos) << line;
}

// The bodies of a dry run are written where they are held, each text
// redacted on its own as the rest of the report is: every kind of value,
// member names, and a redaction that leaves bytes that are not UTF-8.
TEST(RunReport, WouldIsWrittenLastWithEveryTextRedacted) {
  RunInputs inputs;
  inputs.service_id = "svc-KEY";
  inputs.image_url = "reg.example/app:v2";
  RunOutcome outcome;
  outcome.record.would = json::parse(
      R"({"Registration":{"ImageUrl":"r/KEY:v1"},"Update":{"KEY-name":[1,-2,)"
      R"(18446744073709551616,0.5,true,false,null,[],{},[[{"a":[]}]],"line\nbreak","镜像",)"
      R"("BAD"],"Empty":""}})");
  const auto redact = [](std::string text) {
    for (const auto& [secret, shown] : {std::pair{"KEY", "<redacted>"}, {"BAD", "\xff"}}) {
      for (std::size_t at; (at = text.find(secret)) != std::string::npos;) {
        text.replace(at, 3, shown);
      }
    }
    return text;
  };
  const std::string line =
      report_line(inputs, outcome, RunEnd{.status = ExitStatus::success}, redact);
  EXPECT_TRUE(line.starts_with(R"({"ServiceId":"svc-<redacted>",)")) << line;
  EXPECT_TRUE(line.ends_with(
      R"(,"Would":{"Registration":{"ImageUrl":"r/<redacted>:v1"},"Update":{"<redacted>-name":[1,)"
      R"(-2,18446744073709551616,0.5,true,false,null,[],{},[[{"a":[]}]],"line\nbreak","镜像",)"
      R"("\\xff"],"Empty":""}}})"))
      << line;
  EXPECT_NO_THROW(json::parse(line)) << line;
}

// A surrogate escape without its pair in the service's texts goes back as it
// came, in Previous (which a roll-back reads) and in Would, as the update
// would send it; a redaction that leaves a stray byte still shows it escaped.
TEST(RunReport, ASurrogateAloneInTheServicesTextsGoesBackAsItCame) {
  RunInputs inputs;
  inputs.service_id = "svc-1";
  inputs.image_url = "reg.example/app:v2";
  RunOutcome outcome;
  outcome.record.previous = json::parse(R"({"ImageUrl":"reg.example/app:\ud800"})");
  outcome.record.would = json::parse(R"({"Update":{"a\udfffb":["\udbff","BAD\ud800"]}})");
  const auto redact = [](std::string text) {
    if (const std::size_t at = text.find("BAD"); at != std::string::npos)
      text.replace(at, 3, "\xff");
    return text;
  };
  const std::string line =
      report_line(inputs, outcome, RunEnd{.status = ExitStatus::success}, redact);
  EXPECT_NE(line.find(R"("Previous":{"ImageUrl":"reg.example/app:\ud800"})"), std::string::npos)
      << line;
  EXPECT_TRUE(
      line.ends_with(R"("Would":{"Update":{"a\udfffb":["\udbff","\\xff\\xed\\xa0\\x80"]}}})"))
      << line;
}

}  // namespace
}  // namespace dorv
