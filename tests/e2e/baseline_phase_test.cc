// The baseline phase of update-image as the service sees it: which actions in
// which order, what is printed, and how the run ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "e2e/dorv_run.h"
#include "json/parse.h"
#include "support/messages.h"
#include "support/service_data.h"

namespace e2e {
namespace {

using fake_service::Answer;

const std::string kConfig =
    R"({"PrimeContainer":{"ImageUrl":"reg.example/app:v1","ImageDigest":"OLD"},)"
    R"("Service":{},"ReplicaCount":1,"CapUnitAffinity":{}})";

struct Scenario {
  const char* name;
  std::vector<std::pair<std::string, Answer>> answers = {};  // before the defaults, in order
  int status;
  std::vector<std::string> lines;
  std::vector<std::string> actions;
  std::string digest_sent = kBaselineValue;  // ImageDigest of an update sent
  std::string diagnostic = "";               // in the one line on standard error (status 3)
  std::string config = kConfig;
};

class BaselinePhaseTest : public DorvRunTest, public testing::WithParamInterface<Scenario> {};

TEST_P(BaselinePhaseTest, RunsTheActionsAndPrintsTheLines) {
  const Scenario& s = GetParam();
  serve(s.config);
  for (const auto& [action, answer] : s.answers) fake.script(action, answer);

  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl));
  EXPECT_EQ(outcome.status, s.status) << outcome.err;
  EXPECT_EQ(outcome.out_lines(), s.lines);
  EXPECT_EQ(fake.actions(), s.actions);
  if (s.status == 3) {
    ASSERT_EQ(outcome.err_lines().size(), 1u) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("错误：", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(s.diagnostic), std::string::npos) << outcome.err;
  } else {
    EXPECT_EQ(outcome.err, "");
  }

  const auto requests = fake.requests();
  for (std::size_t i = 1; i < requests.size(); ++i) {
    // Each baseline query waits a second after the request before it.
    if (requests[i].action() == kQuery) {
      EXPECT_GE(requests[i].received - requests[i - 1].received, std::chrono::milliseconds(900))
          << "query " << i;
      EXPECT_EQ(requests[i].method, "GET");
      EXPECT_EQ(requests[i].body, "");
    }
    if (requests[i].action() == kDelete) {
      EXPECT_EQ(requests[i].body, R"({"ImageUrl":")" + kImageUrl + R"("})");
    }
    if (requests[i].action() == kUpdate) {
      const json::Value body = json::parse(requests[i].body);
      const json::Object& prime = body.as_object().find("PrimeContainer")->as_object();
      EXPECT_EQ(prime.find("ImageUrl")->as_string(), kImageUrl);
      EXPECT_EQ(prime.find("ImageDigest")->as_string(), s.digest_sent);
    }
  }
}

// A character short of a baseline value, and one beyond.
const std::string kValueOneShort(63, 'a');
const std::string kValueOneLong(65, 'b');

INSTANTIATE_TEST_SUITE_P(
    Cases, BaselinePhaseTest,
    testing::Values(
        Scenario{.name = "FirstRegistrationSucceeds",
                 .status = 0,
                 .lines = {kRegistering, kRegistered, kUpdated},
                 .actions = {kGet, kAdd, kQuery, kUpdate}},
        Scenario{.name = "ConflictThenRegistered",
                 .answers = {{kAdd, conflict()}},
                 .status = 0,
                 .lines = {kRegistering, kRegistered, kUpdated},
                 .actions = {kGet, kAdd, kDelete, kAdd, kQuery, kUpdate}},
        Scenario{.name = "TwoConflictsSkipTheBaseline",
                 .answers = {{kAdd, conflict()}, {kAdd, conflict()}},
                 .status = 0,
                 .lines = {kAlreadyRegistered, kBaselineSkipped, kUpdated},
                 .actions = {kGet, kAdd, kDelete, kAdd, kUpdate},
                 .digest_sent = "OLD"},
        Scenario{.name = "RegistrationFails",
                 .answers = {{kAdd, error_answer(400, "镜像地址无效")}},
                 .status = 1,
                 .lines = {kRegistrationFailed + "镜像地址无效"},
                 .actions = {kGet, kAdd}},
        Scenario{.name = "SecondRegistrationFails",
                 .answers = {{kAdd, conflict()}, {kAdd, error_answer(403, "denied")}},
                 .status = 1,
                 .lines = {kRegistrationFailed + "denied"},
                 .actions = {kGet, kAdd, kDelete, kAdd}},
        Scenario{.name = "DeletionFails",
                 .answers = {{kAdd, conflict()}, {kDelete, error_answer(403, "denied")}},
                 .status = 1,
                 .lines = {kDeletionFailed},
                 .actions = {kGet, kAdd, kDelete}},
        Scenario{.name = "QueryFails",
                 .answers = {{kQuery, error_answer(404, "基线不存在")}},
                 .status = 1,
                 .lines = {kRegistering, kQueryFailed + "基线不存在"},
                 .actions = {kGet, kAdd, kQuery}},
        Scenario{.name = "ComputationFails",
                 .answers = {{kQuery, baseline_answer("status=failed")}},
                 .status = 1,
                 .lines = {kRegistering, kComputationFailed},
                 .actions = {kGet, kAdd, kQuery}},
        Scenario{.name = "ValuesOf63And65CharactersAreWaitedOut",
                 .answers = {{kQuery, baseline_answer(kValueOneShort)},
                             {kQuery, baseline_answer(kValueOneLong)}},
                 .status = 0,
                 .lines = {kRegistering, kRegistered, kUpdated},
                 .actions = {kGet, kAdd, kQuery, kQuery, kQuery, kUpdate}},
        Scenario{.name = "NullResultHasNoImageId",
                 .answers = {{kAdd, ok("null")}},
                 .status = 3,
                 .lines = {kRegistering},
                 .actions = {kGet, kAdd},
                 .diagnostic = "ImageId"},
        Scenario{.name = "ResultWithoutImageId",
                 .answers = {{kAdd, ok("{}")}},
                 .status = 3,
                 .lines = {kRegistering},
                 .actions = {kGet, kAdd},
                 .diagnostic = "ImageId"},
        Scenario{.name = "ImageIdNeitherTextNorInteger",
                 .answers = {{kAdd, ok(R"({"ImageId":7.5})")}},
                 .status = 3,
                 .lines = {kRegistering},
                 .actions = {kGet, kAdd},
                 .diagnostic = "ImageId"},
        // The member is read only for the update, after the whole baseline phase.
        Scenario{.name = "NoReplicaCount",
                 .status = 3,
                 .lines = {kRegistering, kRegistered},
                 .actions = {kGet, kAdd, kQuery},
                 .diagnostic = "ReplicaCount",
                 .config = R"({"PrimeContainer":{},"Service":{},"CapUnitAffinity":{}})"},
        Scenario{.name = "UpdateFails",
                 .answers = {{kUpdate, error_answer(400, "配置无效")}},
                 .status = 3,
                 .lines = {kRegistering, kRegistered},
                 .actions = {kGet, kAdd, kQuery, kUpdate},
                 .diagnostic = "配置无效"}),
    [](const auto& info) { return std::string(info.param.name); });

struct UrlCase {
  const char* name;
  std::string image_url;
  std::string image_name;
  std::string image_version;
};

class ImageUrlTest : public DorvRunTest, public testing::WithParamInterface<UrlCase> {};

TEST_P(ImageUrlTest, RegistersNameAndVersionCutAtTheLastColon) {
  serve(kConfig);
  const UrlCase& c = GetParam();
  const Outcome outcome = run(update_image_args(kServiceId, c.image_url));
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out_lines(),
            (std::vector<std::string>{kRegistering, registered_line(c.image_url, kBaselineValue),
                                      updated_line(kServiceId, c.image_url)}));
  const auto requests = fake.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[1].body, R"({"ImageUrl":")" + c.image_url + R"(","ImageName":")" +
                                  c.image_name + R"(","ImageVersion":")" + c.image_version +
                                  R"(","ImageDesc":"updated by dorv cli"})");
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageUrlTest,
                         testing::Values(UrlCase{.name = "NameAndTag",
                                                 .image_url = "app:v2",
                                                 .image_name = "app",
                                                 .image_version = "v2"},
                                         UrlCase{.name = "RegistryPortWithoutTag",
                                                 .image_url = "host:80/app",
                                                 .image_name = "host",
                                                 .image_version = "80/app"},
                                         UrlCase{.name = "TrailingColon",
                                                 .image_url = "host/app:",
                                                 .image_name = "host/app",
                                                 .image_version = ""},
                                         UrlCase{.name = "RegistryPortAndTag",
                                                 .image_url = "host:80/app:tag",
                                                 .image_name = "host:80/app",
                                                 .image_version = "tag"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DorvRunTest, ImageUrlWithoutColonIsRefusedAfterTheDumps) {
  serve(R"({"PrimeContainer":{"ImageUrl":"old:v1"}})");
  const Outcome outcome = run(update_image_args(kServiceId, "registry/app", {"--verbose"}));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "Old service config:\n"
            "{\n  \"PrimeContainer\": {\n    \"ImageUrl\": \"old:v1\"\n  }\n}\n"
            "New service config:\n"
            "{\n  \"PrimeContainer\": {\n    \"ImageUrl\": \"registry/app\"\n  }\n}\n" +
                kNoVersion + "\n");
  EXPECT_EQ(fake.actions(), std::vector<std::string>{kGet});
}

}  // namespace
}  // namespace e2e
