// The baseline phase of update-image as the binary runs it: a status of each
// kind, and the real second before each baseline query. Every scenario, with
// its last line, is a workflow test.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "e2e/dorv_run.h"
#include "json/parse.h"
#include "support/baseline_scenarios.h"
#include "support/messages.h"
#include "support/service_data.h"

namespace e2e {
namespace {

using fake_service::Answer;

class BaselinePhaseBinaryTest : public DorvRunTest,
                                public testing::WithParamInterface<BaselineScenario> {};

TEST_P(BaselinePhaseBinaryTest, RunsTheActionsAndPrintsTheLines) {
  const BaselineScenario& s = GetParam();
  serve(s.config);
  for (const auto& [action, answer] : s.answers) fake.script(action, answer);

  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl));
  EXPECT_EQ(outcome.status, s.status) << outcome.err;
  EXPECT_EQ(outcome.out_lines(), s.lines);
  EXPECT_EQ(fake.actions(), s.actions);
  if (s.status == 3) {
    // The diagnostic, then where to look: each run of status 3 here fails
    // after the registration.
    ASSERT_FALSE(outcome.err_lines().empty());
    const std::string diagnostic = outcome.err_lines().front();
    EXPECT_EQ(diagnostic.rfind("错误：", 0), 0u) << outcome.err;
    EXPECT_NE(diagnostic.find(s.failure), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err, diagnostic + "\n" + kLookAtBoth);
  } else {
    EXPECT_EQ(outcome.err, "");
  }

  const auto requests = fake.requests();
  for (std::size_t i = 1; i < requests.size(); ++i) {
    // Each baseline query waits a second after the request before it.
    if (requests[i].action() == kQuery) {
      EXPECT_GE(requests[i].received - requests[i - 1].received, std::chrono::milliseconds(500))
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

INSTANTIATE_TEST_SUITE_P(Cases, BaselinePhaseBinaryTest,
                         testing::Values(baseline_scenario("FirstRegistrationSucceeds"),
                                         baseline_scenario("RegistrationFails"),
                                         baseline_scenario("UpdateFails")),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace e2e
