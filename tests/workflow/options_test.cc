// The options of update-image for pipelines, in the test process: a bound on
// the wait that is not reached, a baseline that must be new, a dry run, and
// the plain progress lines with a heartbeat short enough to wait for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "commands/plain_progress.h"
#include "support/answers.h"
#include "support/messages.h"
#include "support/service_data.h"
#include "workflow/workflow_run.h"

namespace workflow {
namespace {

using std::chrono::milliseconds;
using namespace test_support;

const std::string kProcessing = "status=processing";
const std::vector<std::string> kDone = {kRegistering, kRegistered, kUpdated};
// The pauses here take no time: a limit of one second still makes the query
// due at one second, though the deadline was taken a little before the wait.
TEST(WaitLimitTest, AValueWithinTheLimitEndsTheRunAsWithout) {
  struct Case {
    std::chrono::seconds limit;
    bool processing_first;  // else the value is ready at the first query
  };
  for (const Case c : {Case{std::chrono::seconds(3600), true}, Case{std::chrono::seconds(3), true},
                       Case{std::chrono::seconds(1), false}}) {
    SCOPED_TRACE(c.limit.count());
    fake_service::FakeService fake;
    serve(fake, kConfigWithDigest);
    if (c.processing_first) fake.script(kQuery, baseline_answer(kProcessing));
    const Ran ran = run_workflow({.inputs = {.wait_timeout = c.limit}}, fake);
    EXPECT_EQ(ran.status, 0) << ran.failure;
    EXPECT_EQ(ran.lines, kDone);
    const std::vector<std::string> actions = ran.actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), kQuery), c.processing_first ? 2 : 1);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), kUpdate), 1);
  }
}

// The option matters only once the registration after the deletion conflicts too: the run then
// ends with status 5, before any query or update. A single conflict is recovered and leaves no
// line of its own, so the lines equal those of a plain run.
TEST(RequireBaselineTest, ConflictingTwiceStopsBeforeTheUpdateElseChangesNothing) {
  struct Case {
    const char* name;
    int conflicts;
    int status;
    std::vector<std::string> lines;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {.name = "twice",
       .conflicts = 2,
       .status = 5,
       .lines = {kAlreadyRegistered, kBaselineSkipped, "未注册新的基线，配置更新未发送"},
       .actions = {kGet, kAdd, kDelete, kAdd}},
      {.name = "once, then registered",
       .conflicts = 1,
       .status = 0,
       .lines = kDone,
       .actions = {kGet, kAdd, kDelete, kAdd, kQuery, kUpdate}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_service::FakeService fake;
    serve(fake, kConfigWithDigest);
    // With one conflict queued, the second kAdd finds the queue empty and gets the ordinary
    // registration; with two, both registrations conflict.
    for (int i = 0; i < c.conflicts; ++i) fake.script(kAdd, conflict());
    const Ran ran = run_workflow({.inputs = {.require_baseline = true}}, fake);
    EXPECT_EQ(ran.status, c.status) << ran.failure;
    EXPECT_EQ(ran.lines, c.lines);
    EXPECT_EQ(ran.actions(), c.actions);
  }
}

TEST(DryRunTest, FetchesAndSendsNothingElse) {
  // The image URL is split at its tag: reg.example/app:v2 gives the name reg.example/app and the
  // version v2.
  const std::string registration_body =
      R"({"ImageUrl":"reg.example/app:v2","ImageName":"reg.example/app","ImageVersion":"v2",)"
      R"("ImageDesc":"updated by dorv cli"})";
  // Compared as exact text, so the order of members counts too. ImageDigest stays OLD because a
  // dry run registers nothing and so has no new value to put there.
  const std::string update_body =
      R"({"ServiceId":"svc-1","PrimeContainer":{"ImageUrl":"reg.example/app:v2","ImageDigest":"OLD"},)"
      R"("Service":{},"ReplicaCount":1,"CapUnitAffinity":{},"Annotations":null,"Volumes":null,)"
      R"("UpdateStrategy":null})";
  struct Case {
    const char* name;
    std::string image_url;
    std::string config;
    int status;
    std::vector<std::string> lines;
    // Compared in every case, so the default also demands that the other cases leave no failure
    // text.
    std::string failure = "";
  };
  // The last configuration lacks ReplicaCount, and the run ends before showing even the
  // registration body. It lacks Annotations, Volumes and UpdateStrategy as well, but the failure
  // names only the member that is required.
  const Case cases[] = {
      {.name = "ShowsBothBodies",
       .image_url = kImageUrl,
       .config = kConfigWithDigest,
       .status = 0,
       .lines = {"将发送的基线注册请求：", registration_body,
                 "将发送的配置更新请求（ImageDigest "
                 "保留获取到的值：新的基线值要等待之后才有）：",
                 update_body}},
      {.name = "NoVersion",
       .image_url = "reg.example/app",
       .config = kConfigWithDigest,
       .status = 1,
       .lines = {kNoVersion}},
      {.name = "LacksAMemberTheUpdateNeeds",
       .image_url = kImageUrl,
       .config = R"({"PrimeContainer":{},"Service":{},"CapUnitAffinity":{}})",
       .status = 3,
       .lines = {},
       .failure = "GetWylService 的应答缺少 Result.ReplicaCount"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_service::FakeService fake;
    serve(fake, c.config);
    const Ran ran = run_workflow({.image_url = c.image_url, .inputs = {.dry_run = true}}, fake);
    EXPECT_EQ(ran.status, c.status) << ran.failure;
    EXPECT_EQ(ran.lines, c.lines);
    EXPECT_EQ(ran.failure, c.failure);
    EXPECT_TRUE(ran.state.untouched());
    // Holds for the failing cases too: a missing version is reported after the fetch, not instead
    // of it.
    EXPECT_EQ(ran.actions(), std::vector<std::string>{kGet});
  }
}

// A UTC time and the service, then what happened.
const std::regex kStamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ 机密容器'svc-1'：)");

// The plain progress lines of a run, without their time stamps; each pause of
// the client takes 20 ms.
std::vector<std::string> plain_progress_of(const fake_service::FakeService& fake,
                                           milliseconds heartbeat) {
  std::ostringstream progress;
  dorv::PlainProgress plain(progress, dorv::Console(), kServiceId, heartbeat);
  // The text is read below while plain is still alive, so the closing line has to come from the
  // run itself and not from a destructor.
  const Ran ran = run_workflow({.progress = &plain, .pause = milliseconds(20)}, fake);
  EXPECT_EQ(ran.status, 0) << ran.failure;
  std::vector<std::string> seen;
  std::istringstream in(progress.str());
  for (std::string line; std::getline(in, line);) {
    // A line without a stamp fails here but is still kept, unchanged, so the caller's comparison
    // shows it as well.
    EXPECT_TRUE(std::regex_search(line, kStamp, std::regex_constants::match_continuous)) << line;
    seen.push_back(std::regex_replace(line, kStamp, "", std::regex_constants::format_first_only));
  }
  return seen;
}

TEST(PlainProgressTest, SaysEveryChangeAndTheEnd) {
  fake_service::FakeService fake;
  serve(fake, kConfigWithDigest);
  fake.script(kQuery, baseline_answer(kProcessing));
  fake.script(kQuery, baseline_answer(kProcessing));
  const std::vector<std::string> expected = {"镜像基线已注册，ImageId：img-1",
                                             "开始等待基线值，ImageId：img-1",
                                             "RefValue：status=processing",
                                             "RefValue：" + kBaselineValue,
                                             "基线等待结束，已等待 0 秒，已查询 3 次",
                                             "服务配置已更新"};
  EXPECT_EQ(plain_progress_of(fake, std::chrono::hours(1)), expected);
}

// Each change at the service is a line once its answer came, so that the log
// of a re-run tells the deletion of the baseline the first run made.
TEST(PlainProgressTest, SaysEveryChangeMadeAtTheService) {
  struct Case {
    const char* name;
    int conflicts;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {.name = "conflict, then registered",
       .conflicts = 1,
       .lines = {"镜像原有基线已删除", "镜像基线已注册，ImageId：img-1",
                 "开始等待基线值，ImageId：img-1", "RefValue：" + kBaselineValue,
                 "基线等待结束，已等待 0 秒，已查询 1 次", "服务配置已更新"}},
      {.name = "conflicting twice",
       .conflicts = 2,
       .lines = {"镜像原有基线已删除", "服务配置已更新"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_service::FakeService fake;
    serve(fake, kConfigWithDigest);
    for (int i = 0; i < c.conflicts; ++i) fake.script(kAdd, conflict());
    EXPECT_EQ(plain_progress_of(fake, std::chrono::hours(1)), c.lines);
  }
}

// A change refused, or left unknown, is no line of its own: the run's last
// line says where the service stands.
TEST(PlainProgressTest, SaysNoChangeTheServiceDidNotAnswerAsMade) {
  fake_service::FakeService fake;
  serve(fake, kConfigWithDigest);
  fake.script(kAdd, conflict());
  fake.script(kDelete, answer(400, fake_service::error_body("InvalidRequest", "no")));
  std::ostringstream progress;
  dorv::PlainProgress plain(progress, dorv::Console(), kServiceId);
  const Ran ran = run_workflow({.progress = &plain}, fake);
  EXPECT_EQ(ran.status, 1) << ran.failure;
  EXPECT_EQ(progress.str(), "");
}

// Every retry of any request, with the status and code, the pause the
// service asked for and the attempt to come.
TEST(PlainProgressTest, SaysEveryRetry) {
  fake_service::FakeService fake;
  serve(fake, kConfigWithDigest);
  fake_service::Answer busy = answer(503, fake_service::error_body("ServiceUnavailable", "busy"));
  busy.headers = {{"Retry-After", "1"}};
  fake.script(kGet, busy);
  fake_service::Answer throttled = answer(429, fake_service::error_body("Throttling", "slow"));
  throttled.headers = {{"Retry-After", "2"}};
  fake.script(kQuery, throttled);
  fake.script(kQuery, throttled);
  const std::vector<std::string> expected = {
      "GetWylService 答复 HTTP 503 ServiceUnavailable，1.0 秒后重试（第 2/3 次）",
      "镜像基线已注册，ImageId：img-1",
      "开始等待基线值，ImageId：img-1",
      "GetTovMyBaseline 答复 HTTP 429 Throttling，2.0 秒后重试（第 2/3 次）",
      "GetTovMyBaseline 答复 HTTP 429 Throttling，2.0 秒后重试（第 3/3 次）",
      "RefValue：" + kBaselineValue,
      "基线等待结束，已等待 0 秒，已查询 1 次",
      "服务配置已更新"};
  EXPECT_EQ(plain_progress_of(fake, std::chrono::hours(1)), expected);
}

// A query that is slow to answer does not hold the heartbeat back.
TEST(PlainProgressTest, BeatsAtTheRunsHeartbeatAlsoDuringAQuery) {
  fake_service::FakeService fake;
  serve(fake, kConfigWithDigest);
  fake_service::Answer slow = baseline_answer(kBaselineValue);
  slow.delay = milliseconds(2500);
  fake.script(kQuery, slow);
  // libcurl asks the abort check about once a second while it waits.
  const std::vector<std::string> seen = plain_progress_of(fake, milliseconds(400));
  ASSERT_GE(seen.size(), 7u);
  EXPECT_EQ(seen[0], "镜像基线已注册，ImageId：img-1");
  EXPECT_EQ(seen[1], "开始等待基线值，ImageId：img-1");
  // While the one query is under way: beats that count no answered query.
  // However late a busy machine lets the answer come, it is not before 2.5 s.
  const std::regex beat("仍在等待基线值，已等待 [0-9]+ 秒，已查询 0 次");
  for (std::size_t i = 2; i + 3 < seen.size(); ++i) {
    EXPECT_TRUE(std::regex_match(seen[i], beat)) << seen[i];
  }
  EXPECT_GE(seen.size() - 5, 2u) << "too few beats during a 2.5 s query at 400 ms";
  EXPECT_EQ(seen[seen.size() - 3], "RefValue：" + kBaselineValue);
  EXPECT_TRUE(
      std::regex_match(seen[seen.size() - 2],
                       std::regex("基线等待结束，已等待 ([2-9]|[1-9][0-9]+) 秒，已查询 1 次")))
      << seen[seen.size() - 2];
  EXPECT_EQ(seen.back(), "服务配置已更新");
}

}  // namespace
}  // namespace workflow
