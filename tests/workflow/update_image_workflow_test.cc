// The workflow of update-image in this process, against the fake service:
// the fetch, the baseline phase and the body of the update, with the run's
// lines, its state and every request the service saw. What only the binary
// shows (statuses, signals, the terminal) stays with the end-to-end tests.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "commands/progress_line.h"
#include "support/answers.h"
#include "support/messages.h"
#include "support/service_data.h"
#include "workflow/workflow_run.h"

namespace workflow {
namespace {

using fake_service::Answer;
using namespace test_support;

// Annotations given, the other optional members absent, one member the
// update does not send.
const std::string kConfig =
    R"({"PrimeContainer":{"ImageUrl":"reg.example/app:v1","ImageDigest":"old"},"Service":{"Port":80},)"
    R"("ReplicaCount":2,"CapUnitAffinity":{},"Annotations":{"a":"b"},"Status":"Running"})";
const std::string kRegistrationBody =
    R"({"ImageUrl":"reg.example/app:v2","ImageName":"reg.example/app","ImageVersion":"v2",)"
    R"("ImageDesc":"updated by dorv cli"})";

std::string update_body(const std::string& digest) {
  return R"({"ServiceId":"svc-1","PrimeContainer":{"ImageUrl":"reg.example/app:v2","ImageDigest":")" +
         digest +
         R"("},"Service":{"Port":80},"ReplicaCount":2,"CapUnitAffinity":{},"Annotations":{"a":"b"},)"
         R"("Volumes":null,"UpdateStrategy":null})";
}

// The Action and body of every request.
std::vector<std::pair<std::string, std::string>> sent(const Ran& ran) {
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& request : ran.requests) seen.emplace_back(request.action(), request.body);
  return seen;
}

TEST(UpdateImageWorkflowTest, TheMainRoadSendsTheFetchedConfigurationWithTheNewDigest) {
  fake_service::FakeService fake;
  fake.script(kGet, ok(kConfig));
  fake.script(kAdd, registered());
  fake.script(kQuery, baseline_answer("status=processing"));
  fake.script(kQuery, baseline_answer(kBaselineValue));
  fake.script(kUpdate, ok("{}"));
  std::ostringstream progress;
  dorv::ProgressLine progress_line(progress);

  const Ran ran = run_workflow({.progress = &progress_line}, fake);

  EXPECT_EQ(ran.status, 0) << ran.failure;
  EXPECT_EQ(ran.lines, (std::vector<std::string>{kRegistering, kRegistered, kUpdated}));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {kGet, R"({"ServiceId":"svc-1"})"},     {kAdd, kRegistrationBody}, {kQuery, ""}, {kQuery, ""},
      {kUpdate, update_body(kBaselineValue)},
  };
  EXPECT_EQ(sent(ran), expected);
  EXPECT_EQ(ran.requests[2].query.back(),
            (std::pair<std::string, std::string>{"ImageId", kImageId}));
  // Drawn once while the baseline was processing, then erased.
  EXPECT_NE(progress.str().find("已查询 1 次"), std::string::npos) << progress.str();
  EXPECT_EQ(progress.str().substr(progress.str().size() - 4), "\r\033[K");
  EXPECT_EQ(ran.state.interrupted_line(), "中断：服务配置已更新");
  EXPECT_EQ(ran.state.unknown_outcome(), "");
  // What the report is made of, every attempt counted by the command itself.
  EXPECT_EQ(ran.record.image_id, kImageId);
  EXPECT_EQ(ran.record.baseline_value, kBaselineValue);
  EXPECT_EQ(ran.record.requests, 5);
}

TEST(UpdateImageWorkflowTest, AConflictIsRecoveredOnceThenTheUpdateGoesAhead) {
  struct Case {
    const char* name;
    std::vector<Answer> registrations;
    std::vector<std::string> lines;
    std::vector<std::string> actions;
    std::string digest;  // sent in the update
  };
  const Case cases[] = {
      {.name = "registered after the old baseline is deleted",
       .registrations = {conflict(), registered()},
       .lines = {kRegistering, kRegistered, kUpdated},
       .actions = {kGet, kAdd, kDelete, kAdd, kQuery, kUpdate},
       .digest = kBaselineValue},
      {.name = "a second conflict keeps the digest as fetched",
       .registrations = {conflict(), conflict()},
       .lines = {kAlreadyRegistered, kBaselineSkipped, kUpdated},
       .actions = {kGet, kAdd, kDelete, kAdd, kUpdate},
       .digest = "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_service::FakeService fake;
    serve(fake, kConfig);
    for (const Answer& answer : c.registrations) fake.script(kAdd, answer);
    std::ostringstream progress;
    dorv::ProgressLine progress_line(progress);

    const Ran ran = run_workflow({.progress = &progress_line}, fake);

    EXPECT_EQ(ran.status, 0) << ran.failure;
    EXPECT_EQ(ran.lines, c.lines);
    EXPECT_EQ(ran.actions(), c.actions);
    const auto seen = sent(ran);
    ASSERT_EQ(seen.size(), c.actions.size());
    EXPECT_EQ(seen[2].second, R"({"ImageUrl":"reg.example/app:v2"})");
    EXPECT_EQ(seen[1].second, kRegistrationBody);
    EXPECT_EQ(seen[3].second, kRegistrationBody);
    EXPECT_EQ(seen.back().second, update_body(c.digest));
    EXPECT_EQ(ran.state.interrupted_line(), "中断：服务配置已更新");
    // Nothing was drawn: the value came with the first query.
    EXPECT_EQ(progress.str(), "");
  }
}

// No answer to the update: the run's state says its outcome is unknown, for
// the line the entry prints.
TEST(UpdateImageWorkflowTest, AnUpdateWithoutAnswerLeavesItsOutcomeUnknown) {
  fake_service::FakeService fake;
  serve(fake, kConfig);
  fake.set_default(kUpdate, lost());

  const Ran ran = run_workflow({.max_attempts = 1}, fake);

  EXPECT_EQ(ran.status, 3);
  EXPECT_EQ(ran.no_answer_from, fake.endpoint());
  EXPECT_EQ(ran.lines, (std::vector<std::string>{kRegistering, kRegistered}));
  EXPECT_EQ(ran.actions().back(), kUpdate);
  EXPECT_EQ(ran.state.unknown_outcome(), "配置更新请求已发出，结果未知");
  EXPECT_EQ(ran.state.interrupted_line(), "中断：配置更新请求已发出，结果未知");
}

// What neither UTF-8 nor a double holds is kept as it came: a surrogate
// escape without its pair, a number beyond a double's range. The dumps show
// it and the update sends it back.
TEST(UpdateImageWorkflowTest, WhatNoUtf8OrDoubleHoldsGoesBackAsItCame) {
  struct Case {
    const char* member;  // in the fetched configuration and in the update
    const char* dumped;
  };
  const Case cases[] = {
      {R"("note":"a\ud800b")", R"("note": "a\ud800b")"},
      {R"("N":1e400)", R"("N": 1e400)"},
      {R"("N":-1e-400)", R"("N": -1e-400)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    fake_service::FakeService fake;
    serve(fake, R"({"PrimeContainer":{"ImageUrl":"reg.example/app:v1"},"Service":{},)"
                R"("ReplicaCount":1,"CapUnitAffinity":{},"Annotations":{)" +
                    std::string(c.member) + "}}");
    const Ran ran = run_workflow({.verbose = true}, fake);
    ASSERT_EQ(ran.status, 0) << ran.failure;
    std::string dumps;
    for (const std::string& line : ran.lines) dumps += line + "\n";
    EXPECT_NE(dumps.find(c.dumped), std::string::npos) << dumps;
    EXPECT_NE(ran.requests.back().body.find(R"("Annotations":{)" + std::string(c.member) + "}"),
              std::string::npos)
        << ran.requests.back().body;
  }
}

}  // namespace
}  // namespace workflow
