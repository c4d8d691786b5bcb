// SIGINT and SIGTERM at each stage of a run: the run ends at once with 130 or
// 143 and one line that says where the service stands.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/dorv_run.h"
#include "e2e/messages.h"
#include "e2e/service_data.h"

namespace e2e {
namespace {

using fake_service::Answer;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct InterruptCase {
  const char* name;
  std::vector<std::pair<std::string, Answer>> answers;  // in order, before the defaults
  std::string signal_after;  // the signals follow the service's seeing this action
  std::vector<int> signals;  // sent in order, a little apart
  int status;
  std::string line;  // the last on standard error
  std::vector<std::string> out;
  bool verbose = false;
};

class InterruptTest : public DorvRunTest, public testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptTest, EndsAtOnceSayingWhereTheServiceStands) {
  const InterruptCase& c = GetParam();
  serve(kSmallConfig);
  // The baseline is never ready: the wait goes on until the signal.
  fake.set_default(kQuery, baseline_answer("status=processing"));
  for (const auto& [action, answer] : c.answers) fake.script(action, answer);

  steady_clock::time_point signalled;
  const WhileRunning interrupt = [&](pid_t pid) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    while (steady_clock::now() < deadline) {
      const auto actions = fake.actions();
      if (std::find(actions.begin(), actions.end(), c.signal_after) != actions.end()) break;
      std::this_thread::sleep_for(milliseconds(10));
    }
    // The request under way, or the pause after it, has begun.
    std::this_thread::sleep_for(milliseconds(200));
    signalled = steady_clock::now();
    for (int signal : c.signals) {
      kill(pid, signal);
      std::this_thread::sleep_for(milliseconds(20));
    }
  };
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl,
                                                c.verbose ? std::vector<std::string>{"--verbose"}
                                                          : std::vector<std::string>{}),
                              {}, Stdout::pipe, Stderr::pipe, interrupt);

  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  EXPECT_LT(outcome.ended - signalled, milliseconds(1500));
  if (c.verbose) {
    ASSERT_FALSE(outcome.err_lines().empty());
    EXPECT_EQ(outcome.err_lines().back(), c.line);
  } else {
    EXPECT_EQ(outcome.err, c.line + "\n");
    EXPECT_EQ(outcome.out_lines(), c.out);
  }
  const auto actions = fake.actions();
  EXPECT_EQ(std::count(actions.begin(), actions.end(), kUpdate), c.signal_after == kUpdate);
}

const std::string kNothingChanged = "中断：服务未作任何更改";

INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptTest,
    testing::Values(
        InterruptCase{"WhileTheFetchIsAnswered",
                      {{kGet, held(ok(kSmallConfig))}},
                      kGet,
                      {SIGINT},
                      130,
                      kNothingChanged,
                      {}},
        InterruptCase{
            "InThePauseBeforeARetry", {{kGet, busy()}}, kGet, {SIGTERM}, 143, kNothingChanged, {}},
        // A registration under way may have reached the service.
        InterruptCase{"WhileTheRegistrationIsAnswered",
                      {{kAdd, held(ok(R"({"ImageId":"img-1"})"))}},
                      kAdd,
                      {SIGINT},
                      130,
                      "中断：基线注册请求已发出，结果未知，服务配置未更新",
                      {}},
        InterruptCase{"InTheBaselineWait",
                      {},
                      kQuery,
                      {SIGTERM},
                      143,
                      "中断：镜像基线已注册，服务配置未更新",
                      {kRegistering}},
        InterruptCase{"InTheBaselineWaitAfterADeletion",
                      {{kAdd, error_answer(409, "exists")}},
                      kQuery,
                      {SIGINT},
                      130,
                      "中断：镜像原有基线已删除，镜像基线已注册，服务配置未更新",
                      {},
                      true},
        // The second signal, while the run winds down, changes nothing.
        InterruptCase{"WhileTheUpdateIsAnswered",
                      {{kQuery, baseline_answer(kBaselineValue)}, {kUpdate, held(ok("{}"))}},
                      kUpdate,
                      {SIGINT, SIGTERM},
                      130,
                      "中断：配置更新请求已发出，结果未知",
                      {kRegistering, registered_line(kImageUrl, kBaselineValue)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
