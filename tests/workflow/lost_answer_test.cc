// Answers lost at the three requests that change something (registration,
// deletion, update), or given by a failing server or gateway, also at the
// last attempt: the service may have made the change, so no later answer
// but a success makes it known; a refusal ends the run with the tool's own line
// all the same. No request reaches the service more often than the client's
// attempts, also on a kept-alive connection.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/answers.h"
#include "support/messages.h"
#include "support/service_data.h"
#include "workflow/workflow_run.h"

namespace workflow {
namespace {

using fake_service::Answer;
using namespace test_support;

const std::string kNoAnswer =
    "Server returned nothing (no headers, no data) (Empty reply from server on a kept-alive "
    "connection)";
const std::vector<std::string> kDone = {kRegistering, kRegistered, kUpdated};
const std::vector<std::string> kBeforeUpdate = {kRegistering, kRegistered};
const std::string kAccepted = "服务已接受配置更新（HTTP ";
const std::string kConfigUpdated = "服务配置已更新";
const std::string kRegistrationUnknown = "基线注册请求已发出，结果未知，服务配置未更新";
const std::string kUpdateUnknown = "配置更新请求已发出，结果未知";
const std::string kDeletionUnknown = "基线删除请求已发出，结果未知，服务配置未更新";
const std::vector<Answer> kBusyThenGateway = {error_answer(503, "busy"), error_answer(503, "busy"),
                                              error_answer(504, "gateway")};

std::vector<std::pair<std::string, Answer>> to(const std::string& action,
                                               const std::vector<Answer>& answers) {
  std::vector<std::pair<std::string, Answer>> scripted;
  scripted.reserve(answers.size());
  for (const Answer& a : answers) scripted.emplace_back(action, a);
  return scripted;
}

TEST(LostAnswerWorkflowTest, SaysWhatIsKnownAndSendsNoMoreThanTheAttempts) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Answer>> answers;  // in order, before the defaults
    int status;
    std::vector<std::string> lines;
    // Of status 3: the failure without its request id, and whether it is
    // that of a request that got no whole answer.
    std::string failure = "";
    bool no_answer = false;
    bool may_have_reached = false;  // an attempt of the request that failed, the last included
    std::string standing;           // where the service stands at the end
    // The entry's last line on standard error, without its request id; not
    // looked at when absent.
    std::optional<std::string> last_line = std::nullopt;
    std::vector<std::string> requests;
    int lost_at = -1;  // the request whose answer is lost, on the connection the fetch opened
    int max_attempts = 3;
  };
  const Case cases[] = {
      // --- Registration.
      {.name = "FirstRegistrationLostThenMade",
       .answers = {{kAdd, lost()}},
       .status = 0,
       .lines = kDone,
       .standing = kConfigUpdated,
       .requests = {kGet, kAdd, kAdd, kQuery, kUpdate},
       .lost_at = 1},
      // The deletion and the second registration replace what the lost attempt made.
      {.name = "FirstRegistrationLostThenConflict",
       .answers = {{kAdd, lost()}, {kAdd, conflict()}},
       .status = 0,
       .lines = kDone,
       .standing = kConfigUpdated,
       .requests = {kGet, kAdd, kAdd, kDelete, kAdd, kQuery, kUpdate},
       .lost_at = 1},
      // The conflict may be with the baseline the lost attempt made: no
      // hints, no update with the old digest.
      {.name = "SecondRegistrationLostThenConflict",
       .answers = {{kAdd, conflict()}, {kAdd, lost()}, {kAdd, conflict()}},
       .status = 3,
       .lines = {},
       .failure = "AddTovMyBaseline 失败：HTTP 409 TestError：baseline exists",
       .may_have_reached = true,
       .standing = "镜像原有基线已删除，" + kRegistrationUnknown,
       .last_line = "错误：AddTovMyBaseline 失败：HTTP 409 TestError：baseline exists；"
                    "镜像原有基线已删除，基线注册请求已发出，结果未知，服务配置未更新",
       .requests = {kGet, kAdd, kDelete, kAdd, kAdd},
       .lost_at = 3},
      {.name = "SecondRegistration504ThenConflict",
       .answers = {{kAdd, conflict()}, {kAdd, error_answer(504, "gateway")}, {kAdd, conflict()}},
       .status = 3,
       .lines = {},
       .failure = "AddTovMyBaseline 失败：HTTP 409 TestError：baseline exists",
       .may_have_reached = true,
       .standing = "镜像原有基线已删除，" + kRegistrationUnknown,
       .requests = {kGet, kAdd, kDelete, kAdd, kAdd}},
      // The refusal is the tool's own line and status 1; the registration stays unknown.
      {.name = "RegistrationLostThenRefused",
       .answers = {{kAdd, lost()}, {kAdd, error_answer(400, "bad image")}},
       .status = 1,
       .lines = {kRegistrationFailed + "bad image"},
       .standing = kRegistrationUnknown,
       .requests = {kGet, kAdd, kAdd},
       .lost_at = 1},
      {.name = "RegistrationBusyThenGateway",
       .answers = to(kAdd, kBusyThenGateway),
       .status = 1,
       .lines = {kRegistrationFailed + "gateway"},
       .standing = kRegistrationUnknown,
       .requests = {kGet, kAdd, kAdd, kAdd}},
      {.name = "RegistrationGatewayWithOneAttempt",
       .answers = {{kAdd, error_answer(504, "gateway")}},
       .status = 1,
       .lines = {kRegistrationFailed + "gateway"},
       .standing = kRegistrationUnknown,
       .requests = {kGet, kAdd},
       .max_attempts = 1},
      // Unknown through the refused deletion that follows.
      {.name = "RegistrationLostThenConflictThenDeletionRefused",
       .answers = {{kAdd, lost()}, {kAdd, conflict()}, {kDelete, error_answer(404, "none")}},
       .status = 1,
       .lines = {kDeletionFailed},
       .standing = kRegistrationUnknown,
       .requests = {kGet, kAdd, kAdd, kDelete},
       .lost_at = 1},
      {.name = "RegistrationLostThenConflictNotInTheServicesWords",
       .answers = {{kAdd, lost()}, {kAdd, answer(409, "<html>busy</html>")}},
       .status = 3,
       .lines = {},
       .failure = "AddTovMyBaseline 失败：HTTP 409，应答不是服务的错误格式：<html>busy</html>",
       .standing = kRegistrationUnknown,
       .requests = {kGet, kAdd, kAdd},
       .lost_at = 1},
      // 503 turned the first attempt away: the refusal is believed, as ever.
      {.name = "RegistrationTurnedAwayThenRefused",
       .answers = {{kAdd, error_answer(503, "busy")}, {kAdd, error_answer(400, "bad image")}},
       .status = 1,
       .lines = {kRegistrationFailed + "bad image"},
       .standing = "服务未作任何更改",
       .requests = {kGet, kAdd, kAdd}},
      {.name = "RegistrationLostWithOneAttempt",
       .answers = {{kAdd, lost()}},
       .status = 3,
       .lines = {},
       .failure = kNoAnswer,
       .no_answer = true,
       .may_have_reached = true,
       .standing = kRegistrationUnknown,
       .requests = {kGet, kAdd},
       .lost_at = 1,
       .max_attempts = 1},
      // --- Deletion.
      {.name = "DeletionLostThenNotFound",
       .answers = {{kAdd, conflict()},
                   {kDelete, lost()},
                   {kDelete, error_answer(404, "no baseline")}},
       .status = 1,
       .lines = {kDeletionFailed},
       .standing = kDeletionUnknown,
       .last_line = "注意：基线删除请求已发出，结果未知",
       .requests = {kGet, kAdd, kDelete, kDelete},
       .lost_at = 2},
      {.name = "DeletionBusyThenGateway",
       .answers = {{kAdd, conflict()},
                   {kDelete, error_answer(503, "busy")},
                   {kDelete, error_answer(503, "busy")},
                   {kDelete, error_answer(504, "gateway")}},
       .status = 1,
       .lines = {kDeletionFailed},
       .standing = kDeletionUnknown,
       .requests = {kGet, kAdd, kDelete, kDelete, kDelete}},
      {.name = "DeletionGatewayWithOneAttempt",
       .answers = {{kAdd, conflict()}, {kDelete, error_answer(504, "gateway")}},
       .status = 1,
       .lines = {kDeletionFailed},
       .standing = kDeletionUnknown,
       .requests = {kGet, kAdd, kDelete},
       .max_attempts = 1},
      {.name = "DeletionLostThenMade",
       .answers = {{kAdd, conflict()}, {kDelete, lost()}},
       .status = 0,
       .lines = kDone,
       .standing = kConfigUpdated,
       .requests = {kGet, kAdd, kDelete, kDelete, kAdd, kQuery, kUpdate},
       .lost_at = 2},
      {.name = "DeletionLostWithOneAttempt",
       .answers = {{kAdd, conflict()}, {kDelete, lost()}},
       .status = 3,
       .lines = {},
       .failure = kNoAnswer,
       .no_answer = true,
       .may_have_reached = true,
       .standing = kDeletionUnknown,
       .requests = {kGet, kAdd, kDelete},
       .lost_at = 2,
       .max_attempts = 1},
      // --- Update.
      {.name = "UpdateLostThenBusy",
       .answers = {{kUpdate, lost()}, {kUpdate, error_answer(409, "busy")}},
       .status = 3,
       .lines = kBeforeUpdate,
       .failure = "UpdateWylServiceConfig 失败：HTTP 409 TestError：busy",
       .may_have_reached = true,
       .standing = kUpdateUnknown,
       .last_line = "错误：UpdateWylServiceConfig 失败：HTTP 409 TestError：busy；"
                    "配置更新请求已发出，结果未知",
       .requests = {kGet, kAdd, kQuery, kUpdate, kUpdate},
       .lost_at = 3},
      {.name = "UpdateLostThenMade",
       .answers = {{kUpdate, lost()}},
       .status = 0,
       .lines = kDone,
       .standing = kConfigUpdated,
       .requests = {kGet, kAdd, kQuery, kUpdate, kUpdate},
       .lost_at = 3},
      {.name = "UpdateLostWithOneAttempt",
       .answers = {{kUpdate, lost()}},
       .status = 3,
       .lines = kBeforeUpdate,
       .failure = kNoAnswer,
       .no_answer = true,
       .may_have_reached = true,
       .standing = kUpdateUnknown,
       .requests = {kGet, kAdd, kQuery, kUpdate},
       .lost_at = 3,
       .max_attempts = 1},
      {.name = "UpdateBusyThenGateway",
       .answers = to(kUpdate, kBusyThenGateway),
       .status = 3,
       .lines = kBeforeUpdate,
       .failure = "UpdateWylServiceConfig 失败：HTTP 504 TestError：gateway",
       .may_have_reached = true,
       .standing = kUpdateUnknown,
       .requests = {kGet, kAdd, kQuery, kUpdate, kUpdate, kUpdate}},
      {.name = "UpdateGatewayWithOneAttempt",
       .answers = {{kUpdate, error_answer(504, "gateway")}},
       .status = 3,
       .lines = kBeforeUpdate,
       .failure = "UpdateWylServiceConfig 失败：HTTP 504 TestError：gateway",
       .may_have_reached = true,
       .standing = kUpdateUnknown,
       .last_line = "错误：UpdateWylServiceConfig 失败：HTTP 504 TestError：gateway；"
                    "配置更新请求已发出，结果未知",
       .requests = {kGet, kAdd, kQuery, kUpdate},
       .max_attempts = 1},
      // Refused connections never reached the service: nothing is unknown.
      {.name = "UpdateBusyThenNoConnection",
       .answers = {{kUpdate,
                    [] {
                      Answer busy = error_answer(503, "busy");
                      busy.then_refuse = true;
                      return busy;
                    }()}},
       .status = 3,
       .lines = kBeforeUpdate,
       .failure = "Couldn't connect to server",
       .no_answer = true,
       .standing = "镜像基线已注册，服务配置未更新",
       .requests = {kGet, kAdd, kQuery, kUpdate}},
      {.name = "Update502Then400",
       .answers = {{kUpdate, error_answer(502, "gateway")},
                   {kUpdate, error_answer(400, "bad config")}},
       .status = 3,
       .lines = kBeforeUpdate,
       .failure = "UpdateWylServiceConfig 失败：HTTP 400 TestError：bad config",
       .may_have_reached = true,
       .standing = kUpdateUnknown,
       .requests = {kGet, kAdd, kQuery, kUpdate, kUpdate}},
      // The service took the configuration; only its answer is unreadable.
      {.name = "UpdateAnswered204",
       .answers = {{kUpdate, answer(204, "")}},
       .status = 3,
       .lines = kBeforeUpdate,
       .failure = kAccepted +
                  "204），但其应答无法读取：UpdateWylServiceConfig 的应答不是 JSON：unexpected end "
                  "of input（偏移 0）；Content-Type: application/json，正文开头：（空应答）",
       .standing = kConfigUpdated,
       .last_line = "错误：" + kAccepted +
                    "204），但其应答无法读取：UpdateWylServiceConfig "
                    "的应答不是 JSON：unexpected end of input（偏移 0）；"
                    "Content-Type: application/json，正文开头：（空应答）",
       .requests = {kGet, kAdd, kQuery, kUpdate}},
      {.name = "UpdateAnsweredEmpty",
       .answers = {{kUpdate, answer(200, "")}},
       .status = 3,
       .lines = kBeforeUpdate,
       .failure = kAccepted +
                  "200），但其应答无法读取：UpdateWylServiceConfig 的应答不是 JSON：unexpected end "
                  "of input（偏移 0）；Content-Type: application/json，正文开头：（空应答）",
       .standing = kConfigUpdated,
       .requests = {kGet, kAdd, kQuery, kUpdate}},
      {.name = "UpdateAnsweredHtml",
       .answers = {{kUpdate, answer(200, "<html>ok</html>")}},
       .status = 3,
       .lines = kBeforeUpdate,
       .failure = kAccepted +
                  "200），但其应答无法读取：UpdateWylServiceConfig 的应答不是 JSON：unexpected "
                  "character（偏移 0）；Content-Type: application/json，正文开头：<html>ok</html>",
       .standing = kConfigUpdated,
       .requests = {kGet, kAdd, kQuery, kUpdate}},
      // --- Reads keep their retries; their re-send is bounded all the same.
      {.name = "QueryLostThenReady",
       .answers = {{kQuery, lost()}},
       .status = 0,
       .lines = kDone,
       .standing = kConfigUpdated,
       .requests = {kGet, kAdd, kQuery, kQuery, kUpdate},
       .lost_at = 2},
      {.name = "QueryLostWithOneAttempt",
       .answers = {{kQuery, lost()}},
       .status = 3,
       .lines = {kRegistering},
       .failure = kNoAnswer,
       .no_answer = true,
       .may_have_reached = true,
       .standing = "镜像基线已注册，服务配置未更新",
       .requests = {kGet, kAdd, kQuery},
       .lost_at = 2,
       .max_attempts = 1},
  };
  // The fake numbers its request ids across the process; which one the line
  // names is the fault tables' concern.
  const std::regex request_id(R"( \(RequestId fake-[0-9]+\))");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_service::FakeService fake;
    serve(fake, kSmallConfig);
    for (const auto& [action, answer] : c.answers) fake.script(action, answer);
    const Ran ran = run_workflow({.max_attempts = c.max_attempts}, fake);

    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.lines, c.lines);
    const std::string failure = std::regex_replace(ran.failure, request_id, "");
    // libcurl's reason may go on with what it tried.
    EXPECT_EQ(c.no_answer ? failure.substr(0, c.failure.size()) : failure, c.failure);
    EXPECT_EQ(ran.no_answer_from, c.no_answer ? fake.endpoint() : "");
    EXPECT_EQ(ran.may_have_reached, c.may_have_reached);
    EXPECT_EQ(ran.state.standing(), c.standing);
    if (c.last_line) {
      EXPECT_EQ(std::regex_replace(ran.last_line, request_id, ""), *c.last_line);
    }
    EXPECT_EQ(ran.actions(), c.requests);
    if (c.lost_at >= 0 && static_cast<std::size_t>(c.lost_at) < ran.requests.size()) {
      EXPECT_EQ(ran.requests[static_cast<std::size_t>(c.lost_at)].connection,
                ran.requests.front().connection)
          << "kept alive";
    }
  }
}

// A success whose body broke off: its status line is the service's word
// for a change, which counts as made, is not sent again and ends as a 204
// does; a read has no answer until its body is whole, and is tried again.
TEST(LostAnswerWorkflowTest, ACutSuccessMadeTheChangeAndLeavesAReadUnanswered) {
  const auto cut = [](Answer whole) {
    whole.fault = Answer::Fault::cut_body;
    return whole;
  };
  const std::string kCut = "Transferred a partial file";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Answer>> answers;  // in order, before the defaults
    int status;
    std::vector<std::string> lines;
    std::string failure;  // its start; "" for none
    std::string standing;
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {.name = "Registration",
       .answers = {{kAdd, cut(registered())}},
       .status = 3,
       .lines = {kRegistering},
       .failure = "AddTovMyBaseline 的应答（HTTP 200）未收全：" + kCut,
       .standing = "镜像基线已注册，服务配置未更新",
       .requests = {kGet, kAdd}},
      // As after a 204: the old baseline is gone, the registration follows.
      {.name = "DeletionOnTheConflictRoad",
       .answers = {{kAdd, conflict()}, {kDelete, cut(ok("{}"))}},
       .status = 0,
       .lines = kDone,
       .failure = "",
       .standing = kConfigUpdated,
       .requests = {kGet, kAdd, kDelete, kAdd, kQuery, kUpdate}},
      {.name = "Update",
       .answers = {{kUpdate, cut(ok("{}"))}},
       .status = 3,
       .lines = kBeforeUpdate,
       .failure = kAccepted + "200），但其应答无法读取：" + kCut,
       .standing = kConfigUpdated,
       .requests = {kGet, kAdd, kQuery, kUpdate}},
      {.name = "Fetch",
       .answers = to(kGet, {cut(ok(kSmallConfig)), cut(ok(kSmallConfig)), cut(ok(kSmallConfig))}),
       .status = 3,
       .lines = {},
       .failure = kCut,
       .standing = "服务未作任何更改",
       .requests = {kGet, kGet, kGet}},
      {.name = "QueryThenReady",
       .answers = {{kQuery, cut(baseline_answer(kBaselineValue))}},
       .status = 0,
       .lines = kDone,
       .failure = "",
       .standing = kConfigUpdated,
       .requests = {kGet, kAdd, kQuery, kQuery, kUpdate}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_service::FakeService fake;
    serve(fake, kSmallConfig);
    for (const auto& [action, answer] : c.answers) fake.script(action, answer);
    const Ran ran = run_workflow({}, fake);

    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.lines, c.lines);
    EXPECT_EQ(c.failure.empty() ? ran.failure : ran.failure.substr(0, c.failure.size()), c.failure);
    EXPECT_EQ(ran.state.standing(), c.standing);
    EXPECT_EQ(ran.state.unknown_outcome(), "");
    EXPECT_EQ(ran.actions(), c.requests);
  }
}

}  // namespace
}  // namespace workflow
