// The baseline wait as a person at a terminal sees it: one line on standard
// error, redrawn and erased; and as a pipe sees it: nothing but the tool's
// lines.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/dorv_run.h"
#include "support/messages.h"
#include "support/service_data.h"

namespace e2e {
namespace {

struct ProgressCase {
  const char* name;
  Stderr stderr_to;
  std::string last_value;  // after two "status=processing"
  int status;
  std::vector<std::string> lines;
  std::string look = "";  // standard error's lines after the wait
  friend void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.name; }
};

class WaitTest : public DorvRunTest {
 protected:
  Outcome run_waiting(const std::string& last_value, Stderr stderr_to,
                      const std::vector<std::string>& global_options = {}) {
    serve(kSmallConfig);
    for (const char* value : {"status=processing", "status=processing"}) {
      fake.script(kQuery, baseline_answer(value));
    }
    fake.script(kQuery, baseline_answer(last_value));
    return run(update_image_args(kServiceId, kImageUrl, global_options), {}, Stdout::pipe,
               stderr_to);
  }
};

class ProgressTest : public WaitTest, public testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressTest, ShowsTheWaitOnlyOnATerminalAndErasesIt) {
  const ProgressCase& c = GetParam();
  const Outcome outcome = run_waiting(c.last_value, c.stderr_to);
  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  EXPECT_EQ(outcome.out_lines(), c.lines);
  if (c.stderr_to == Stderr::pipe) {
    EXPECT_EQ(outcome.err, c.look);
    return;
  }
  // A line per query that left the wait going, each drawn over the one
  // before, then erased: nothing else, and the cursor at the line's start.
  const std::string drawn = "\r等待基线值… 已等待 [0-9]+ 秒，已查询 ";
  const std::regex progress(drawn + "1 次\x1b\\[K" + drawn + "2 次\x1b\\[K\r\x1b\\[K");
  ASSERT_TRUE(outcome.err.ends_with(c.look)) << testing::PrintToString(outcome.err);
  EXPECT_TRUE(std::regex_match(outcome.err.substr(0, outcome.err.size() - c.look.size()), progress))
      << testing::PrintToString(outcome.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressTest,
    testing::Values(ProgressCase{.name = "Terminal",
                                 .stderr_to = Stderr::terminal,
                                 .last_value = kBaselineValue,
                                 .status = 0,
                                 .lines = {kRegistering, kRegistered, kUpdated}},
                    ProgressCase{.name = "Pipe",
                                 .stderr_to = Stderr::pipe,
                                 .last_value = kBaselineValue,
                                 .status = 0,
                                 .lines = {kRegistering, kRegistered, kUpdated}},
                    ProgressCase{.name = "TerminalBaselineFailed",
                                 .stderr_to = Stderr::terminal,
                                 .last_value = "status=failed",
                                 .status = 1,
                                 .lines = {kRegistering, kComputationFailed},
                                 .look = kLookAtBoth}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The debug log of --verbose goes to standard error line by line; a live
// line would break into it.
TEST_F(WaitTest, NoProgressWithVerbose) {
  const Outcome outcome = run_waiting(kBaselineValue, Stderr::terminal, {"--verbose"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.err, "");
  EXPECT_EQ(outcome.err.find("等待基线值"), std::string::npos);
}

}  // namespace
}  // namespace e2e
