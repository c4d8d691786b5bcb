// The workflow of update-image in this process, against the fake service:
// the fetch, the baseline phase and the body of the update, with the run's
// lines, its state and every request the service saw. What only the binary
// shows (statuses, signals, the terminal) stays with the end-to-end tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/update_image.h"
#include "fake_service/fake_service.h"
#include "support/scoped_env.h"
#include "zelmorasdkcore/errors.h"

namespace dorv {
namespace {

using fake_service::Answer;
using fake_service::error_body;
using fake_service::result_body;

const std::string kServiceId = "svc-1";
const std::string kImageUrl = "reg.example/app:v2";
const std::string kImageId = "img-1";
const std::string kValue = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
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

Answer ok(const std::string& result_json) {
  Answer answer;
  answer.body = result_body(result_json);
  return answer;
}

Answer conflict() {
  Answer answer;
  answer.status = 409;
  answer.body = error_body("Conflict", "baseline exists");
  return answer;
}

const std::string kRegistering = "镜像基线注册中...";
const std::string kRegistered = "镜像" + kImageUrl + "已成功注册基线，基线值：" + kValue;
const std::string kUpdated = "机密容器'" + kServiceId + "'的镜像已更新为'" + kImageUrl + "'";

// The lines of a run, written where the run says its output goes.
class Lines {
 public:
  Lines() : file_(open_memstream(&buffer_, &size_)) {}
  ~Lines() {
    std::fclose(file_);
    std::free(buffer_);
  }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  std::FILE* file() const { return file_; }
  // The lines written since the last take.
  std::vector<std::string> take() {
    std::fflush(file_);
    std::vector<std::string> lines;
    std::istringstream in(std::string(buffer_ + taken_, size_ - taken_));
    taken_ = size_;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::size_t taken_ = 0;
  std::FILE* file_;
};

class UpdateImageWorkflowTest : public testing::Test {
 protected:
  UpdateImageWorkflowTest() {
    run.global_config =
        GlobalConfig{ZelmoraConfig{fake.options().ak, fake.options().sk, "cn-north-1"}, false};
    run.sdk.endpoint = zelmorasdkcore::parse_endpoint(fake.endpoint());
    run.sdk.ca_bundle = fake.ca_bundle_path();
    run.sdk.sleep = [](std::chrono::milliseconds) {};  // retries and the poll cost no time
    run.console = Console(lines.file());
    run.progress = &progress;
    fake.script("GetWylService", ok(kConfig));
  }

  // The Action and body of every request, and that each was signed.
  std::vector<std::pair<std::string, std::string>> requests() const {
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& request : fake.requests()) {
      EXPECT_TRUE(request.signature_valid) << request.action() << ": " << request.signature_error;
      seen.emplace_back(request.action(), request.body);
    }
    return seen;
  }

  fake_service::FakeService fake;
  test_support::ScopedEnv service{"DORV_SERVICE", std::nullopt};
  Lines lines;
  std::ostringstream progress;
  dorv::Run run;
};

TEST_F(UpdateImageWorkflowTest, TheMainRoadSendsTheFetchedConfigurationWithTheNewDigest) {
  fake.script("AddTovMyBaseline", ok(R"({"ImageId":"img-1"})"));
  fake.script("GetTovMyBaseline", ok(R"({"RefObjList":[{"RefValue":"status=processing"}]})"));
  fake.script("GetTovMyBaseline", ok(R"({"RefObjList":[{"RefValue":")" + kValue + R"("}]})"));
  fake.script("UpdateWylServiceConfig", ok("{}"));

  wyl_update_service_image(run, kServiceId, kImageUrl);

  EXPECT_EQ(lines.take(), (std::vector<std::string>{kRegistering, kRegistered, kUpdated}));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"GetWylService", R"({"ServiceId":"svc-1"})"},
      {"AddTovMyBaseline", kRegistrationBody},
      {"GetTovMyBaseline", ""},
      {"GetTovMyBaseline", ""},
      {"UpdateWylServiceConfig", update_body(kValue)},
  };
  EXPECT_EQ(requests(), expected);
  EXPECT_EQ(fake.requests()[2].query.back(),
            (std::pair<std::string, std::string>{"ImageId", kImageId}));
  // Drawn once while the baseline was processing, then erased.
  EXPECT_NE(progress.str().find("已查询 1 次"), std::string::npos) << progress.str();
  EXPECT_EQ(progress.str().substr(progress.str().size() - 4), "\r\033[K");
  EXPECT_EQ(run.state.interrupted_line(), "中断：服务配置已更新");
  EXPECT_EQ(run.state.unknown_outcome(), "");
}

TEST_F(UpdateImageWorkflowTest, AConflictIsRecoveredOnceThenTheUpdateGoesAhead) {
  struct Case {
    const char* name;
    std::vector<Answer> registrations;
    std::vector<std::string> lines;
    std::vector<std::string> actions;
    std::string digest;  // sent in the update
    std::string interrupted_line;
  };
  const std::string kHint =
      "提示：待更新的镜像已注册过基线，不建议进行重复注册。建议更新镜像标签后再进行机密容器更新。";
  const Case cases[] = {
      {.name = "registered after the old baseline is deleted",
       .registrations = {conflict(), ok(R"({"ImageId":"img-1"})")},
       .lines = {kRegistering, kRegistered, kUpdated},
       .actions = {"GetWylService", "AddTovMyBaseline", "DeleteTovMyBaseline", "AddTovMyBaseline",
                   "GetTovMyBaseline", "UpdateWylServiceConfig"},
       .digest = kValue,
       .interrupted_line = "中断：服务配置已更新"},
      {.name = "a second conflict keeps the digest as fetched",
       .registrations = {conflict(), conflict()},
       .lines = {kHint, "提示：基线更新已跳过。", kUpdated},
       .actions = {"GetWylService", "AddTovMyBaseline", "DeleteTovMyBaseline", "AddTovMyBaseline",
                   "UpdateWylServiceConfig"},
       .digest = "old",
       .interrupted_line = "中断：服务配置已更新"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear();
    fake.script("GetWylService", ok(kConfig));
    for (const Answer& answer : c.registrations) fake.script("AddTovMyBaseline", answer);
    fake.script("DeleteTovMyBaseline", ok("{}"));
    fake.script("GetTovMyBaseline", ok(R"({"RefObjList":[{"RefValue":")" + kValue + R"("}]})"));
    fake.script("UpdateWylServiceConfig", ok("{}"));
    dorv::Run fresh;
    fresh.global_config = run.global_config;
    fresh.sdk = run.sdk;
    fresh.console = run.console;

    wyl_update_service_image(fresh, kServiceId, kImageUrl);

    EXPECT_EQ(lines.take(), c.lines);
    const auto seen = requests();
    std::vector<std::string> actions;
    for (const auto& [action, body] : seen) actions.push_back(action);
    EXPECT_EQ(actions, c.actions);
    EXPECT_EQ(seen[2].second, R"({"ImageUrl":"reg.example/app:v2"})");
    EXPECT_EQ(seen[1].second, kRegistrationBody);
    EXPECT_EQ(seen[3].second, kRegistrationBody);
    EXPECT_EQ(seen.back().second, update_body(c.digest));
    EXPECT_EQ(fresh.state.interrupted_line(), c.interrupted_line);
    // Nothing was drawn: this run has no progress stream.
    EXPECT_EQ(progress.str(), "");
  }
}

// No answer to the update: the run's state says its outcome is unknown, for
// the line the entry prints.
TEST_F(UpdateImageWorkflowTest, AnUpdateWithoutAnswerLeavesItsOutcomeUnknown) {
  fake.script("AddTovMyBaseline", ok(R"({"ImageId":"img-1"})"));
  fake.script("GetTovMyBaseline", ok(R"({"RefObjList":[{"RefValue":")" + kValue + R"("}]})"));
  Answer lost;
  lost.fault = Answer::Fault::close_before_answer;
  fake.set_default("UpdateWylServiceConfig", lost);
  run.sdk.retry.max_attempts = 1;

  EXPECT_THROW(wyl_update_service_image(run, kServiceId, kImageUrl),
               zelmorasdkcore::TransportError);

  EXPECT_EQ(lines.take(), (std::vector<std::string>{kRegistering, kRegistered}));
  EXPECT_EQ(fake.actions().back(), "UpdateWylServiceConfig");
  EXPECT_EQ(run.state.unknown_outcome(), "配置更新请求已发出，结果未知");
  EXPECT_EQ(run.state.interrupted_line(), "中断：配置更新请求已发出，结果未知");
}

}  // namespace
}  // namespace dorv
