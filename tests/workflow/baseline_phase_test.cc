// The baseline phase of update-image as the service sees it: which actions in
// which order, what is printed, and how the run ends; and the registration
// body cut from the image URL.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "api/dorv_api.h"
#include "json/parse.h"
#include "support/answers.h"
#include "support/baseline_scenarios.h"
#include "support/messages.h"
#include "support/service_data.h"
#include "workflow/workflow_run.h"

namespace workflow {
namespace {

using fake_service::Answer;
using namespace test_support;

// Each scenario gets a fresh fake service, so neither recorded requests nor scripted answers carry
// over to the next. The outcome is compared first, then the recorded requests are checked one by
// one for what each action must send.
TEST(BaselinePhaseWorkflowTest, RunsTheActionsAndPrintsTheLines) {
  for (const BaselineScenario& s : baseline_scenarios()) {
    SCOPED_TRACE(s.name);
    fake_service::FakeService fake;
    serve(fake, s.config);
    // Answers scripted for the same action keep the order of s.answers, so a scenario can give a
    // repeated request a different answer each time.
    for (const auto& [action, answer] : s.answers) fake.script(action, answer);

    const Ran ran = run_workflow({}, fake);
    EXPECT_EQ(ran.status, s.status) << ran.failure;
    EXPECT_EQ(ran.lines, s.lines);
    EXPECT_EQ(ran.actions(), s.actions);
    EXPECT_NE(ran.failure.find(s.failure), std::string::npos) << ran.failure;
    // An empty s.failure is found at position 0 of any text, so the search above would let an
    // unexpected failure through; runs that end otherwise than with 3 need this exact comparison.
    if (s.status != 3) {
      EXPECT_EQ(ran.failure, "");
    }
    // The one diagnostic of a failure is the last line; any other ending has none.
    if (s.status == 3) {
      // rfind with position 0 can match only at the very start, so this checks a prefix.
      EXPECT_EQ(ran.last_line.rfind("错误：", 0), 0u) << ran.last_line;
      EXPECT_NE(ran.last_line.find(s.failure), std::string::npos) << ran.last_line;
    } else {
      EXPECT_EQ(ran.last_line, "");
    }

    // Starts at 1 because a query at index 0 could have no request before it. Index i is also the
    // count of requests sent earlier, which is the after_requests value of a pause falling
    // directly before request i.
    for (std::size_t i = 1; i < ran.requests.size(); ++i) {
      const fake_service::RecordedRequest& request = ran.requests[i];
      if (request.action() == kQuery) {
        // Each baseline query comes after the poll's pause.
        const auto paused =
            std::find_if(ran.pauses.begin(), ran.pauses.end(),
                         [i](const Ran::Pause& p) { return p.after_requests == i; });
        // Fatal, because the iterator is dereferenced next; it ends the whole test, later
        // scenarios included.
        ASSERT_NE(paused, ran.pauses.end()) << "no pause before query " << i;
        EXPECT_EQ(paused->length, dorv::kPollPause);
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.body, "");
      }
      if (request.action() == kDelete) {
        EXPECT_EQ(request.body, R"({"ImageUrl":")" + kImageUrl + R"("})");
      }
      if (request.action() == kUpdate) {
        // Parsed instead of compared as text, so only the image URL and the digest are pinned
        // here, not the rest of the configuration or its member order.
        const json::Value body = json::parse(request.body);
        const json::Object& prime = body.as_object().find("PrimeContainer")->as_object();
        EXPECT_EQ(prime.find("ImageUrl")->as_string(), kImageUrl);
        EXPECT_EQ(prime.find("ImageDigest")->as_string(), s.digest_sent);
      }
    }
  }
}

TEST(ImageUrlTest, RegistersNameAndVersionCutAtTheLastColon) {
  struct Case {
    const char* name;
    std::string image_url;
    std::string image_name;
    std::string image_version;
  };
  // The last colon decides even when it belongs to a port: "host:80/app" splits into "host" and
  // "80/app", while "host:80/app:tag" keeps the port in the name. A trailing colon gives an empty
  // version, which is accepted.
  const Case cases[] = {
      {.name = "NameAndTag", .image_url = "app:v2", .image_name = "app", .image_version = "v2"},
      {.name = "RegistryPortWithoutTag",
       .image_url = "host:80/app",
       .image_name = "host",
       .image_version = "80/app"},
      {.name = "TrailingColon",
       .image_url = "host/app:",
       .image_name = "host/app",
       .image_version = ""},
      {.name = "RegistryPortAndTag",
       .image_url = "host:80/app:tag",
       .image_name = "host:80/app",
       .image_version = "tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_service::FakeService fake;
    serve(fake, kConfigWithDigest);
    const Ran ran = run_workflow({.image_url = c.image_url}, fake);
    EXPECT_EQ(ran.status, 0) << ran.failure;
    EXPECT_EQ(ran.lines,
              (std::vector<std::string>{kRegistering, registered_line(c.image_url, kBaselineValue),
                                        updated_line(kServiceId, c.image_url)}));
    // Guards the index below: request 0 is the fetch, request 1 the registration.
    ASSERT_GE(ran.requests.size(), 2u);
    // Compared as exact text, so member order counts and an empty version must still be sent as
    // "".
    EXPECT_EQ(ran.requests[1].body, R"({"ImageUrl":")" + c.image_url + R"(","ImageName":")" +
                                        c.image_name + R"(","ImageVersion":")" + c.image_version +
                                        R"(","ImageDesc":"updated by dorv cli"})");
  }
}

// The stored URL "old:v1" has a colon and the given one has none, so the refusal can only come
// from the given URL.
TEST(ImageUrlTest, WithoutColonItIsRefusedAfterTheDumps) {
  fake_service::FakeService fake;
  serve(fake, R"({"PrimeContainer":{"ImageUrl":"old:v1"}})");
  const Ran ran = run_workflow({.image_url = "registry/app", .verbose = true}, fake);
  EXPECT_EQ(ran.status, 1);
  // The second dump already holds the new URL: the configuration is changed in memory and printed
  // before the URL is split.
  EXPECT_EQ(ran.lines, (std::vector<std::string>{
                           "Old service config:", "{", "  \"PrimeContainer\": {",
                           "    \"ImageUrl\": \"old:v1\"", "  }", "}", "New service config:", "{",
                           "  \"PrimeContainer\": {", "    \"ImageUrl\": \"registry/app\"", "  }",
                           "}", kNoVersion}));
  // Only the fetch went out, so the refusal leaves the service unchanged.
  EXPECT_EQ(ran.actions(), std::vector<std::string>{kGet});
}

}  // namespace
}  // namespace workflow
