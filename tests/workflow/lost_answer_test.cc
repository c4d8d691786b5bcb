// Answers lost at the three requests that change something (registration,
// deletion, update): the service may have made the change, so a later
// attempt's answer is not believed, and no request reaches the service more
// often than the client's attempts, also on a kept-alive connection.
#include <gtest/gtest.h>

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

TEST(LostAnswerTest, SaysWhatIsKnownAndSendsNoMoreThanTheAttempts) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Answer>> answers;  // in order, before the defaults
    int status;
    std::vector<std::string> lines;
    // Of status 3: the failure without its request id, and whether it is
    // that of a request that got no whole answer.
    std::string failure = "";
    bool no_answer = false;
    bool may_have_reached = false;  // an earlier attempt of the failed request
    std::string standing;           // where the service stands at the end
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
      {.name = "RegistrationLostThenRefused",
       .answers = {{kAdd, lost()}, {kAdd, error_answer(400, "bad image")}},
       .status = 3,
       .lines = {},
       .failure = "AddTovMyBaseline 失败：HTTP 400 TestError：bad image",
       .may_have_reached = true,
       .standing = kRegistrationUnknown,
       .requests = {kGet, kAdd, kAdd},
       .lost_at = 1},
      {.name = "RegistrationLostThenConflictNotInTheServicesWords",
       .answers = {{kAdd, lost()}, {kAdd, answer(409, "<html>busy</html>")}},
       .status = 3,
       .lines = {},
       .failure = "AddTovMyBaseline 失败：HTTP 409：<html>busy</html>",
       .may_have_reached = true,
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
       .standing = kRegistrationUnknown,
       .requests = {kGet, kAdd},
       .lost_at = 1,
       .max_attempts = 1},
      // --- Deletion.
      {.name = "DeletionLostThenNotFound",
       .answers = {{kAdd, conflict()},
                   {kDelete, lost()},
                   {kDelete, error_answer(404, "no baseline")}},
       .status = 3,
       .lines = {},
       .failure = "DeleteTovMyBaseline 失败：HTTP 404 TestError：no baseline",
       .may_have_reached = true,
       .standing = "基线删除请求已发出，结果未知，服务配置未更新",
       .requests = {kGet, kAdd, kDelete, kDelete},
       .lost_at = 2},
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
       .standing = "基线删除请求已发出，结果未知，服务配置未更新",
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
       .standing = kUpdateUnknown,
       .requests = {kGet, kAdd, kQuery, kUpdate},
       .lost_at = 3,
       .max_attempts = 1},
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
                  "of input（偏移 0）",
       .standing = kConfigUpdated,
       .requests = {kGet, kAdd, kQuery, kUpdate}},
      {.name = "UpdateAnsweredEmpty",
       .answers = {{kUpdate, answer(200, "")}},
       .status = 3,
       .lines = kBeforeUpdate,
       .failure = kAccepted +
                  "200），但其应答无法读取：UpdateWylServiceConfig 的应答不是 JSON：unexpected end "
                  "of input（偏移 0）",
       .standing = kConfigUpdated,
       .requests = {kGet, kAdd, kQuery, kUpdate}},
      {.name = "UpdateAnsweredHtml",
       .answers = {{kUpdate, answer(200, "<html>ok</html>")}},
       .status = 3,
       .lines = kBeforeUpdate,
       .failure = kAccepted +
                  "200），但其应答无法读取：UpdateWylServiceConfig 的应答不是 JSON：unexpected "
                  "character（偏移 0）",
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
    EXPECT_EQ(std::regex_replace(ran.failure, request_id, ""), c.failure);
    EXPECT_EQ(ran.no_answer_from, c.no_answer ? fake.endpoint() : "");
    EXPECT_EQ(ran.may_have_reached, c.may_have_reached);
    EXPECT_EQ(ran.state.standing(), c.standing);
    EXPECT_EQ(ran.actions(), c.requests);
    if (c.lost_at >= 0 && static_cast<std::size_t>(c.lost_at) < ran.requests.size()) {
      EXPECT_EQ(ran.requests[c.lost_at].connection, ran.requests.front().connection)
          << "kept alive";
    }
  }
}

}  // namespace
}  // namespace workflow
