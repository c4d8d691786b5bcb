// How the workflow ends when the network or the service misbehaves at each
// request of the road: fetch, registration, deletion, query, update. Every
// case ends with its status and its lines, says what it leaves unknown, and
// sends no more than its attempts.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/answers.h"
#include "support/messages.h"
#include "support/road.h"
#include "support/service_data.h"
#include "workflow/workflow_run.h"

namespace workflow {
namespace {

using fake_service::Answer;
using namespace test_support;

const std::vector<std::string> kDone = {kRegistering, kRegistered, kUpdated};
const std::string kRegisteredNotUpdated = "镜像基线已注册，服务配置未更新";

bool starts_with(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

// --- No whole answer: the endpoint and libcurl's reason, and the change the
// request was to make is unknown once an attempt went out in full; a success
// whose rest was refused made it, and so did an update, whose line says so.

TEST(NetworkFaultWorkflowTest, EndsWithStatus3AndTheEndpointAndCause) {
  for (const Step& step : road()) {
    for (const NetworkFault& fault : network_faults()) {
      SCOPED_TRACE(std::string(step.name) + fault.name);
      fake_service::FakeService fake;
      Given given{.max_attempts = 2};
      std::string endpoint = fake.endpoint();
      if (fault.answer) {
        reach(fake, step, *fault.answer);
      } else if (step.before.empty()) {
        endpoint = "https://127.0.0.1:" + std::to_string(closed_port());
        given.endpoint = endpoint;
      } else {
        Step going_away = step;
        going_away.before.back().second.then_refuse = true;
        reach(fake, going_away, ok("{}"));
      }
      const Ran ran = run_workflow(given, fake);
      EXPECT_EQ(ran.status, 3);
      EXPECT_EQ(ran.lines, step.lines);
      // The update was accepted with a head too long to read: its line says so.
      if (step.action == kUpdate && fault.leaves == NetworkFault::Leaves::made) {
        EXPECT_TRUE(starts_with(ran.failure, "服务已接受配置更新（HTTP 200），但其应答无法读取："))
            << ran.failure;
        EXPECT_TRUE(
            starts_with(ran.last_line, "错误：服务已接受配置更新（HTTP 200），但其应答无法读取："))
            << ran.last_line;
      } else {
        EXPECT_EQ(ran.no_answer_from, endpoint);
        const std::string standing = standing_after(step, fault);
        EXPECT_TRUE(starts_with(ran.last_line, "错误：请求 " + endpoint + " 失败："))
            << ran.last_line;
        EXPECT_TRUE(ran.last_line.ends_with(standing.empty() ? "" : "；" + standing))
            << "ends with '" << standing << "': " << ran.last_line;
      }
      EXPECT_NE(ran.failure.find(fault.cause), std::string::npos) << ran.failure;
      EXPECT_NE(ran.last_line.find(fault.cause), std::string::npos) << ran.last_line;
      const bool unknown = fault.leaves == NetworkFault::Leaves::unknown && !step.unknown.empty();
      EXPECT_EQ(ran.state.unknown_outcome(), unknown ? step.unknown : "");
      if (!unknown) {
        EXPECT_EQ(ran.state.untouched() ? "" : ran.state.standing(), standing_after(step, fault));
      }
      EXPECT_EQ(ran.actions(), actions_to(step, fault.attempts));
    }
  }
}

// --- 429 and 5xx are tried again up to the bound; the last answer decides,
// and for a request that changes something after a 500, 502 or 504 the
// service may have made the change, so the result is unknown. The Message
// holds control characters and a terminal escape, which are shown escaped.

const std::string kMessageWithControls =
    "第2次\x1b[2J\a\r\n\xc2\x9b"
    "31m";  // the last: a C1 control
const std::string kMessageWithControlsEscaped = "第2次\\u001b[2J\\u0007\\u000d\\u000a\\u009b31m";

TEST(RetryStormTest, TriesTwiceThenReportsTheLastAnswer) {
  struct Case {
    const char* name;
    std::string step;
    int http_status;
    int status;
    std::vector<std::string> lines = {};  // after the step's own lines
    std::string failure = "";             // before the request id, "" for status 1
    // Where the service stands when the answer does not tell what the
    // request did; "" when it does.
    std::string unknown = "";
  };
  const Case cases[] = {
      {.name = "Fetch429",
       .step = "Fetch",
       .http_status = 429,
       .status = 3,
       .failure = "GetWylService 失败：HTTP 429 TestError：" + kMessageWithControlsEscaped},
      // The refusal is the tool's own line; what the 500s may have done is unknown.
      {.name = "Registration500",
       .step = "Registration",
       .http_status = 500,
       .status = 1,
       .lines = {kRegistrationFailed + kMessageWithControlsEscaped},
       .unknown = "基线注册请求已发出，结果未知，服务配置未更新"},
      // 503 turns a request away: the last answer is believed.
      {.name = "Registration503",
       .step = "Registration",
       .http_status = 503,
       .status = 1,
       .lines = {kRegistrationFailed + kMessageWithControlsEscaped}},
      {.name = "Deletion502",
       .step = "Deletion",
       .http_status = 502,
       .status = 1,
       .lines = {kDeletionFailed},
       .unknown = "基线删除请求已发出，结果未知，服务配置未更新"},
      {.name = "Deletion429",
       .step = "Deletion",
       .http_status = 429,
       .status = 1,
       .lines = {kDeletionFailed}},
      {.name = "Query503",
       .step = "Query",
       .http_status = 503,
       .status = 1,
       .lines = {kQueryFailed + kMessageWithControlsEscaped}},
      {.name = "Update504",
       .step = "Update",
       .http_status = 504,
       .status = 3,
       .failure = "UpdateWylServiceConfig 失败：HTTP 504 TestError：" + kMessageWithControlsEscaped,
       .unknown = "配置更新请求已发出，结果未知"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_service::FakeService fake;
    const Step& s = step(c.step);
    reach(fake, s, ok("{}"));
    fake.script(s.action, error_answer(c.http_status, "第1次"));
    const Answer last = error_answer(c.http_status, kMessageWithControls);
    fake.script(s.action, last);
    const Ran ran = run_workflow({.max_attempts = 2}, fake);

    EXPECT_EQ(ran.status, c.status);
    std::vector<std::string> lines = s.lines;
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(ran.lines, lines);
    EXPECT_EQ(ran.failure,
              c.failure.empty() ? "" : c.failure + " (RequestId " + request_id(last) + ")");
    // Of an error that ends the run with status 3.
    EXPECT_EQ(ran.may_have_reached, !c.unknown.empty() && c.status == 3);
    if (!c.unknown.empty()) {
      EXPECT_EQ(ran.state.standing(), c.unknown);
    }
    EXPECT_EQ(ran.actions(), actions_to(s, 2));
  }
}

// With the default bound, a third attempt cures a storm of two.
TEST(RetryStormTest, AStormShorterThanTheBoundIsRiddenOut) {
  fake_service::FakeService fake;
  reach(fake, step("Update"), ok("{}"));
  fake.script(kUpdate, error_answer(503, "busy"));
  fake.script(kUpdate, answer(429, ""));
  const Ran ran = run_workflow({}, fake);
  EXPECT_EQ(ran.status, 0) << ran.failure;
  EXPECT_EQ(ran.lines, kDone);
  EXPECT_EQ(ran.actions(), actions_to(step("Update"), 3));
}

// --- Successful answers that cannot be read. The deletion's answer is never
// read, so the run goes on; every other ends with status 3 naming the action,
// and the update's line says that the service took the configuration.

TEST(UnreadableAnswerWorkflowTest, EndsWithStatus3NamingTheAction) {
  for (const Step& step : road()) {
    for (const Unreadable& unreadable : unreadable_bodies()) {
      SCOPED_TRACE(std::string(step.name) + unreadable.name);
      fake_service::FakeService fake;
      reach(fake, step, answer(200, unreadable.body));
      const Ran ran = run_workflow({}, fake);
      if (step.action == kDelete) {
        EXPECT_EQ(ran.status, 0) << ran.failure;
        EXPECT_EQ(ran.lines, kDone);
        continue;
      }
      std::vector<std::string> lines = step.lines;
      // The registration's line comes as soon as it has succeeded, before its answer is read.
      if (step.action == kAdd) lines.push_back(kRegistering);
      EXPECT_EQ(ran.status, 3);
      EXPECT_EQ(ran.lines, lines);
      const std::string accepted =
          step.action == kUpdate ? "服务已接受配置更新（HTTP 200），但其应答无法读取：" : "";
      EXPECT_TRUE(starts_with(ran.failure, accepted + step.action + " 的应答不是 JSON："))
          << ran.failure;
      // Once the baseline is registered, the line says so.
      const bool registered = step.action == kAdd || step.action == kQuery;
      EXPECT_TRUE(
          starts_with(ran.last_line, "错误：" + accepted + step.action + " 的应答不是 JSON："))
          << ran.last_line;
      EXPECT_TRUE(ran.last_line.ends_with(registered ? "；" + kRegisteredNotUpdated : ""))
          << ran.last_line;
      EXPECT_EQ(ran.actions(), actions_to(step, 1));
    }
  }
}

// A login page or a proxy's page answers in the service's place: the line
// names its type and its first bytes.
TEST(UnreadableAnswerWorkflowTest, AnHtmlAnswerNamesItsTypeAndItsFirstBytes) {
  fake_service::FakeService fake;
  Answer page;
  page.body = "<html><body>sign in\r\n</body></html>";
  page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  fake.script(kGet, page);
  const Ran ran = run_workflow({}, fake);
  EXPECT_EQ(ran.status, 3);
  EXPECT_EQ(ran.lines, std::vector<std::string>{});
  EXPECT_EQ(ran.last_line,
            "错误：GetWylService 的应答不是 JSON：unexpected character（偏移 0）；"
            "不是服务的 API 应答（如登录页或代理的页面），Content-Type: text/html; "
            "charset=utf-8，正文开头：<html><body>sign in\\u000d\\u000a</body></html>");
}

// --- JSON of the wrong shape: status 3 naming the member, where it is used,
// and where the service stands once the baseline was registered.

TEST(WrongShapeTest, EndsWithStatus3NamingWhatIsMissing) {
  struct Case {
    const char* name;
    std::string step;
    std::string result;         // the Result of the step's answer; "[]": the answer is an array
    std::string failure = "";   // "" for a run that succeeds
    std::string standing = "";  // where the service stands; "" when nothing was done there
    std::vector<std::string> lines = {};  // of a run that fails
    // The entry's last line on standard error; not looked at when absent.
    std::optional<std::string> last_line = std::nullopt;
  };
  const Case cases[] = {
      {.name = "ResultAString",
       .step = "Fetch",
       .result = R"("text")",
       .failure = "GetWylService 的应答缺少对象 Result.PrimeContainer"},
      {.name = "PrimeContainerAnArray",
       .step = "Fetch",
       .result = R"({"PrimeContainer":[],"Service":{},"ReplicaCount":1,"CapUnitAffinity":{}})",
       .failure = "GetWylService 的应答缺少对象 Result.PrimeContainer"},
      // Needed only for the update body: the baseline phase has run in full.
      {.name = "ConfigurationWithoutReplicaCount",
       .step = "Fetch",
       .result = R"({"PrimeContainer":{},"Service":{},"CapUnitAffinity":{}})",
       .failure = "GetWylService 的应答缺少 Result.ReplicaCount",
       .standing = kRegisteredNotUpdated,
       .lines = {kRegistering, kRegistered},
       .last_line = "错误：GetWylService 的应答缺少 Result.ReplicaCount；"
                    "镜像基线已注册，服务配置未更新"},
      {.name = "ConfigurationWithoutPrimeContainer",
       .step = "Fetch",
       .result = R"({"Service":{},"ReplicaCount":1,"CapUnitAffinity":{}})",
       .failure = "GetWylService 的应答缺少对象 Result.PrimeContainer",
       .last_line = "错误：GetWylService 的应答缺少对象 Result.PrimeContainer"},
      {.name = "ConfigurationNotAnObject",
       .step = "Fetch",
       .result = "null",
       .failure = "GetWylService 的应答缺少对象 Result.PrimeContainer",
       .last_line = "错误：GetWylService 的应答缺少对象 Result.PrimeContainer"},
      {.name = "AnswerAnArray",
       .step = "Fetch",
       .result = "[]",
       .failure = "GetWylService 的应答不是 JSON 对象"},
      {.name = "RegistrationResultAString",
       .step = "Registration",
       .result = R"("text")",
       .failure = "AddTovMyBaseline 的应答缺少文本或整数 Result.ImageId",
       .standing = kRegisteredNotUpdated,
       .lines = {kRegistering}},
      {.name = "QueryResultAString",
       .step = "Query",
       .result = R"("text")",
       .failure = "GetTovMyBaseline 的应答缺少对象 Result",
       .standing = kRegisteredNotUpdated,
       .lines = {kRegistering}},
      {.name = "RefObjListEmpty",
       .step = "Query",
       .result = R"({"RefObjList":[]})",
       .failure = "GetTovMyBaseline 的应答缺少对象 Result.RefObjList[0]",
       .standing = kRegisteredNotUpdated,
       .lines = {kRegistering}},
      {.name = "RefValueANumber",
       .step = "Query",
       .result = R"({"RefObjList":[{"RefValue":7}]})",
       .failure = "GetTovMyBaseline 的应答缺少文本 Result.RefObjList[0].RefValue",
       .standing = kRegisteredNotUpdated,
       .lines = {kRegistering}},
      // The update's Result is not used.
      {.name = "UpdateResultAString", .step = "Update", .result = R"("text")"},
      {.name = "UpdateAnswerAnArray",
       .step = "Update",
       .result = "[]",
       .failure = "服务已接受配置更新（HTTP 200），但其应答无法读取："
                  "UpdateWylServiceConfig 的应答不是 JSON 对象",
       .standing = "服务配置已更新",
       .lines = {kRegistering, kRegistered}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_service::FakeService fake;
    reach(fake, step(c.step), c.result == "[]" ? answer(200, "[]") : ok(c.result));
    const Ran ran = run_workflow({}, fake);
    EXPECT_EQ(ran.status, c.failure.empty() ? 0 : 3);
    EXPECT_EQ(ran.failure, c.failure);
    if (c.failure.empty()) {
      EXPECT_EQ(ran.lines, kDone);
      continue;
    }
    EXPECT_EQ(ran.state.untouched() ? "" : ran.state.standing(), c.standing);
    EXPECT_EQ(ran.lines, c.lines);
    // A configuration that cannot be read ends the run before any change.
    if (c.step == "Fetch" && c.standing.empty()) {
      EXPECT_EQ(ran.actions(), std::vector<std::string>{kGet});
    }
    if (c.last_line) {
      EXPECT_EQ(ran.last_line, *c.last_line);
    }
  }
}

// --- The ImageId of a registration: text or an integer is queried with as
// it stands; any other kind ends the run with status 3.

TEST(ImageIdTest, IsQueriedWithAsSentOrRefused) {
  struct Case {
    const char* name;
    std::string image_id_json;
    std::string queried;  // the ImageId query value; "" for a refused kind
  };
  const Case cases[] = {
      {"Text", R"("img-1")", "img-1"},
      {"Integer", "42", "42"},
      {"IntegerBeyond64Bits", "123456789012345678901234567890", "123456789012345678901234567890"},
      {"NegativeInteger", "-7", "-7"},
      {"Null", "null", ""},
      {"Fraction", "1.5", ""},
      {"Boolean", "true", ""},
      {"Object", R"({"Id":1})", ""},
      {"Array", "[1]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_service::FakeService fake;
    serve(fake, kSmallConfig);
    fake.set_default(kAdd, ok(R"({"ImageId":)" + c.image_id_json + "}"));
    const Ran ran = run_workflow({}, fake);
    if (c.queried.empty()) {
      EXPECT_EQ(ran.status, 3);
      EXPECT_EQ(ran.failure, "AddTovMyBaseline 的应答缺少文本或整数 Result.ImageId");
      // The registration was made: the line says so.
      EXPECT_EQ(ran.state.standing(), kRegisteredNotUpdated);
      EXPECT_EQ(ran.actions(), (std::vector<std::string>{kGet, kAdd}));
      continue;
    }
    ASSERT_EQ(ran.status, 0) << ran.failure;
    EXPECT_EQ(ran.lines, kDone);
    ASSERT_EQ(ran.requests.size(), 4u);
    const auto& query = ran.requests[2].query;
    EXPECT_NE(std::find(query.begin(), query.end(),
                        std::pair<std::string, std::string>{"ImageId", c.queried}),
              query.end())
        << ran.requests[2].target;
  }
}

// An ImageId past what libcurl takes in a URL: the query cannot go out, and
// the failure names why; the baseline stays registered.
TEST(ImageIdTest, BeyondTheUrlLimitIsNotQueried) {
  fake_service::FakeService fake;
  serve(fake, kSmallConfig);
  fake.set_default(kAdd, ok(R"({"ImageId":")" + std::string(8'000'000, 'i') + R"("})"));
  const Ran ran = run_workflow({}, fake);
  EXPECT_EQ(ran.status, 3);
  EXPECT_EQ(ran.failure.rfind("请求的 URL 长 ", 0), 0u) << ran.failure.substr(0, 200);
  EXPECT_NE(ran.failure.find(" 字节，超过 libcurl 的上限，未发出"), std::string::npos);
  EXPECT_EQ(ran.no_answer_from, fake.endpoint());
  EXPECT_EQ(ran.state.unknown_outcome(), "");
  EXPECT_EQ(ran.state.standing(), kRegisteredNotUpdated);
  EXPECT_EQ(ran.actions(), (std::vector<std::string>{kGet, kAdd}));
}

}  // namespace
}  // namespace workflow
