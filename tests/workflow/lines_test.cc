// What the lines hold of the service's error answers: a Message of any kind,
// text as it is, another kind as its compact JSON, the stand-in only when it
// is absent or null; in the tool's own line and in the last line alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/answers.h"
#include "support/messages.h"
#include "support/service_data.h"
#include "workflow/workflow_run.h"

namespace workflow {
namespace {

using namespace test_support;

TEST(MessageKindTest, ShowsInTheRegistrationLineAndTheDiagnostic) {
  struct Case {
    const char* name;
    std::string error_json;  // ResponseMetadata.Error
    std::string shown;       // after the prefix of the line
  };
  const Case cases[] = {
      {"Text", R"({"Message":"no \u001b[2J room"})", R"(no \u001b[2J room)"},
      {"Integer", R"({"Message":42})", "42"},
      {"Object", R"({"Message":{"Reason": "full", "At":[1, 2.5]}})",
       R"({"Reason":"full","At":[1,2.5]})"},
      {"Boolean", R"({"Message":false})", "false"},
      {"Null", R"({"Message":null})", "（服务端未给出原因）"},
      {"Absent", R"({"Code":"X"})", "（服务端未给出原因）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = R"({"ResponseMetadata":{"Error":)" + c.error_json + "}}";
    fake_service::FakeService fake;
    serve(fake, kSmallConfig);
    fake.set_default(kAdd, answer(400, body));
    Ran ran = run_workflow({}, fake);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.lines, std::vector<std::string>{kRegistrationFailed + c.shown});

    // The diagnostic of a fetch shows the start of the body instead of a
    // stand-in, after the error's Code when it has one.
    fake.set_default(kGet, answer(400, body));
    ran = run_workflow({}, fake);
    EXPECT_EQ(ran.status, 3);
    const std::string after = c.shown == "（服务端未给出原因）" ? body : c.shown;
    const std::string code = c.error_json.find(R"("Code":"X")") != std::string::npos ? " X" : "";
    std::string diagnostic = "错误：GetWylService 失败：HTTP 400";
    diagnostic.append(code).append("：").append(after);
    EXPECT_EQ(ran.last_line, diagnostic);
  }
}

}  // namespace
}  // namespace workflow
