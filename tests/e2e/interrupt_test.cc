// SIGHUP, SIGINT and SIGTERM at each stage of a run: the run ends at once
// with 129, 130 or 143 and one line that says where the service stands, also
// while it is blocked writing standard output. A signal ignored when the tool
// started stays ignored.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/dorv_run.h"
#include "support/messages.h"
#include "support/service_data.h"

namespace e2e {
namespace {

using fake_service::Answer;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct InterruptCase {
  const char* name;
  std::vector<std::pair<std::string, Answer>> answers;  // in order, before the defaults
  std::string signal_after;  // the signal follows the service's seeing this action
  std::string line;          // the last on standard error
  std::vector<std::string> out;
  bool verbose = false;
  bool second_signal = false;  // another, once the first is taken, while the run winds down
  std::string look = "";       // the lines after the last, each with its line break
  // The signal waits for the pause before the retry of signal_after: the
  // run's progress says when it begins.
  bool in_pause = false;
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

// Waits until the service has seen the action: its request is under way then
// (the fake records it once read whole), or answered.
void await(const fake_service::FakeService& fake, const std::string& action) {
  EXPECT_TRUE(wait_until([&] { return count_of(fake.actions(), action) > 0; })) << "no " << action;
}

// Ended at once: far sooner than the pause before a retry (9 s), a held answer
// (20 s) or a blocked write (never) would let it.
constexpr milliseconds kAtOnce{5000};

std::string signal_name(int signal) {
  return signal == SIGHUP ? "Hup" : signal == SIGINT ? "Int" : "Term";
}

const auto kInterrupts = testing::Values(SIGHUP, SIGINT, SIGTERM);

class InterruptTest : public DorvRunTest,
                      public testing::WithParamInterface<std::tuple<InterruptCase, int>> {};

TEST_P(InterruptTest, EndsAtOnceSayingWhereTheServiceStands) {
  // Named, not bound: clang 14 cannot capture a structured binding.
  const InterruptCase& c = std::get<0>(GetParam());
  const int signal = std::get<1>(GetParam());
  serve(kSmallConfig);
  // The baseline is never ready: the wait goes on until the signal.
  fake.set_default(kQuery, baseline_answer("status=processing"));
  for (const auto& [action, answer] : c.answers) fake.script(action, answer);

  steady_clock::time_point signalled;
  const WhileRunning interrupt = [&](pid_t pid) {
    await(fake, c.signal_after);
    if (c.in_pause) {
      EXPECT_TRUE(watch.wait_for_err("秒后重试")) << "no pause";
    }
    signalled = steady_clock::now();
    kill(pid, signal);
    if (c.second_signal) {
      EXPECT_TRUE(wait_until_taken(pid, signal));
      kill(pid, signal == SIGINT ? SIGTERM : SIGINT);
    }
  };
  std::vector<std::string> args = update_image_args(
      kServiceId, kImageUrl,
      c.verbose ? std::vector<std::string>{"--verbose"} : std::vector<std::string>{});
  if (c.in_pause) args.insert(args.end() - 2, {"--progress", "plain"});
  const Outcome outcome = run(args, {}, Stdout::pipe, Stderr::pipe, interrupt);

  EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
  EXPECT_LT(outcome.ended - signalled, kAtOnce);
  if (c.verbose || c.in_pause) {
    EXPECT_TRUE(outcome.err.ends_with("\n" + c.line + "\n" + c.look)) << outcome.err;
  } else {
    EXPECT_EQ(outcome.err, c.line + "\n" + c.look);
    EXPECT_EQ(outcome.out_lines(), c.out);
  }
  const auto actions = fake.actions();
  EXPECT_EQ(std::count(actions.begin(), actions.end(), kUpdate), c.signal_after == kUpdate);
}

const std::string kNothingChanged = "中断：服务未作任何更改";

INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptTest,
    testing::Combine(
        testing::Values(
            InterruptCase{"WhileTheFetchIsAnswered",
                          {{kGet, held(ok(kSmallConfig))}},
                          kGet,
                          kNothingChanged,
                          {}},
            InterruptCase{.name = "InThePauseBeforeARetry",
                          .answers = {{kGet, busy()}},
                          .signal_after = kGet,
                          .line = kNothingChanged,
                          .out = {},
                          .in_pause = true},
            // Turned away once: the update was not made.
            InterruptCase{.name = "InThePauseAfterABusyUpdate",
                          .answers = {{kQuery, baseline_answer(kBaselineValue)}, {kUpdate, busy()}},
                          .signal_after = kUpdate,
                          .line = "中断：镜像基线已注册，服务配置未更新",
                          .out = {kRegistering, registered_line(kImageUrl, kBaselineValue)},
                          .look = kLookAtBoth,
                          .in_pause = true},
            // A registration under way may have reached the service.
            InterruptCase{"WhileTheRegistrationIsAnswered",
                          {{kAdd, held(ok(R"({"ImageId":"img-1"})"))}},
                          kAdd,
                          "中断：基线注册请求已发出，结果未知，服务配置未更新",
                          {},
                          false,
                          false,
                          kLookAtService},
            InterruptCase{"InTheBaselineWait",
                          {},
                          kQuery,
                          "中断：镜像基线已注册，服务配置未更新",
                          {kRegistering},
                          false,
                          false,
                          kLookAtBoth},
            InterruptCase{"InTheBaselineWaitAfterADeletion",
                          {{kAdd, error_answer(409, "exists")}},
                          kQuery,
                          "中断：镜像原有基线已删除，镜像基线已注册，服务配置未更新",
                          {},
                          true,
                          false,
                          kLookAtBoth},
            // The second signal, while the run winds down, changes nothing.
            InterruptCase{"WhileTheUpdateIsAnswered",
                          {{kQuery, baseline_answer(kBaselineValue)}, {kUpdate, held(ok("{}"))}},
                          kUpdate,
                          "中断：配置更新请求已发出，结果未知",
                          {kRegistering, registered_line(kImageUrl, kBaselineValue)},
                          false,
                          true,
                          kLookAtBoth}),
        kInterrupts),
    [](const auto& param_info) {
      return std::string(std::get<0>(param_info.param).name) +
             signal_name(std::get<1>(param_info.param));
    });

// Standard output is a pipe nobody reads: the dump of --verbose fills it and
// the write blocks, part of it written.
class BlockedOutputTest : public DorvRunTest, public testing::WithParamInterface<int> {};

TEST_P(BlockedOutputTest, ASignalEndsTheRunAtOnce) {
  const int signal = GetParam();
  // Far more than a pipe holds, on the one line of the dump.
  serve(R"({"PrimeContainer":{"ImageUrl":"reg.example/app:v1","Pad":")" +
        std::string(1 << 20, 'x') + R"("},"Service":{},"ReplicaCount":1,"CapUnitAffinity":{}})");
  steady_clock::time_point signalled;
  const WhileRunning interrupt = [&](pid_t pid) {
    await(fake, kGet);
    EXPECT_TRUE(watch.wait_until_out_blocks()) << "the dump did not block";
    signalled = steady_clock::now();
    kill(pid, signal);
  };
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl, {"--verbose"}), {},
                              Stdout::unread_pipe, Stderr::pipe, interrupt);
  EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
  EXPECT_LT(outcome.ended - signalled, kAtOnce);
  ASSERT_FALSE(outcome.err_lines().empty());
  EXPECT_EQ(outcome.err_lines().back(), kNothingChanged);
  EXPECT_EQ(fake.actions(), std::vector<std::string>{kGet});
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockedOutputTest, kInterrupts,
                         [](const auto& param_info) { return signal_name(param_info.param); });

// The report of --output json, far longer than a pipe holds, goes to a pipe
// nobody reads: the signal cuts the blocked write short, and the run ends with
// its status and its line.
TEST_P(BlockedOutputTest, ASignalEndsTheReportsWriteAtOnce) {
  const int signal = GetParam();
  serve(R"({"PrimeContainer":{"ImageUrl":"reg.example/)" + std::string(1 << 20, 'x') +
        R"(:v1"},"Service":{},"ReplicaCount":1,"CapUnitAffinity":{}})");
  steady_clock::time_point signalled;
  const WhileRunning interrupt = [&](pid_t pid) {
    await(fake, kUpdate);
    EXPECT_TRUE(watch.wait_until_out_blocks()) << "the report did not block";
    signalled = steady_clock::now();
    kill(pid, signal);
  };
  std::vector<std::string> args = update_image_args(kServiceId, kImageUrl);
  args.insert(std::find(args.begin(), args.end(), "update-image") + 1, {"--output", "json"});
  const Outcome outcome = run(args, {}, Stdout::unread_pipe, Stderr::pipe, interrupt);
  EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
  EXPECT_LT(outcome.ended - signalled, kAtOnce);
  ASSERT_FALSE(outcome.err_lines().empty());
  EXPECT_EQ(outcome.err_lines().back(), "中断：服务配置已更新");
}

// The run was interrupted already when its report, far longer than a pipe
// holds, blocks on standard output: the write it cuts short ends nothing more,
// and the interrupt's line is said once.
TEST_P(BlockedOutputTest, AReportCutShortAfterTheInterruptSaysItOnce) {
  const int signal = GetParam();
  serve(R"({"PrimeContainer":{"ImageUrl":"reg.example/)" + std::string(1 << 20, 'x') +
        R"(:v1"},"Service":{},"ReplicaCount":1,"CapUnitAffinity":{}})");
  fake.set_default(kQuery, baseline_answer("status=processing"));
  const WhileRunning interrupt = [&](pid_t pid) {
    await(fake, kQuery);
    kill(pid, signal);
  };
  std::vector<std::string> args = update_image_args(kServiceId, kImageUrl);
  args.insert(std::find(args.begin(), args.end(), "update-image") + 1, {"--output", "json"});
  const Outcome outcome = run(args, {}, Stdout::unread_pipe, Stderr::pipe, interrupt);
  EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
  const std::string line = "中断：镜像基线已注册，服务配置未更新";
  const std::vector<std::string> lines = outcome.err_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << outcome.err;
}

// As under nohup: SIGHUP ignored at start does not end the run.
TEST_F(DorvRunTest, AnIgnoredHangupStaysIgnored) {
  serve(kSmallConfig);
  fake.set_default(kQuery, baseline_answer("status=processing"));
  const WhileRunning hang_up = [&](pid_t pid) {
    await(fake, kQuery);
    const auto queried = count_of(fake.actions(), kQuery);
    kill(pid, SIGHUP);
    // A query after the signal, and so after a pause that would have seen it.
    EXPECT_TRUE(
        wait_until([&] { return count_of(fake.actions(), kQuery) > queried || watch.ended(); }));
    fake.set_default(kQuery, baseline_answer(kBaselineValue));
  };
  std::vector<std::string> argv = {"/bin/sh", "-c", "trap '' HUP; exec \"$0\" \"$@\"", DORV_BINARY};
  const std::vector<std::string> args = update_image_args(kServiceId, kImageUrl);
  argv.insert(argv.end(), args.begin(), args.end());
  const Outcome outcome = run_program(
      argv, {"ZELMORA_ENDPOINT=" + fake.endpoint(), "ZELMORA_CA_BUNDLE=" + fake.ca_bundle_path()},
      Stdout::pipe, Stderr::pipe, hang_up, &watch);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out_lines(), (std::vector<std::string>{kRegistering, kRegistered, kUpdated}));
  const auto actions = fake.actions();
  EXPECT_EQ(actions.back(), kUpdate);
}

}  // namespace
}  // namespace e2e
