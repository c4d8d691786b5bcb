// The commands that only look at the service: one request each, what the
// service answered on standard output, any failure as every failure of the
// tool ends; and update-image's lines as they were where nothing is left to
// look at.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/dorv_run.h"
#include "support/messages.h"

namespace e2e {
namespace {

using fake_service::Answer;

// The fake's secret key, echoed by the service inside a text.
const std::string kKey = fake_service::Options{}.sk;
// Each part tests something about the printing. The name is not ASCII, so escaped and plain output
// differ. The key sits inside a longer value, so redaction has to work within a string. The
// replica count exceeds 64 bits and the precision of a double, so a number that went through
// either would come out changed. The empty Ports list must stay an empty list.
const std::string kConfig = R"({"ServiceId":"svc-1","Name":"机密","PrimeContainer":{"Env":[)"
                            R"({"Key":"TOKEN","Value":"k=)" +
                            kKey + R"("}],"Ports":[]},"ReplicaCount":12345678901234567890123})";

// One command, the service's single answer to it, and the exact output and status that must
// follow.
struct DescribeCase {
  const char* name;
  // The first word also tells the test which action to script and which request to expect.
  std::vector<std::string> command;  // after wyl
  Answer answer;                     // to the one request
  int status;
  // Compared byte for byte, the final newline included.
  std::string out;
  // Just the start, because the request id at the end is taken from the answer and checked
  // separately.
  std::string err_start = "";  // of the one line on standard error; "" for none
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages. Without
// it the struct would be shown as a dump of its bytes.
void PrintTo(const DescribeCase& c, std::ostream* out) { *out << c.name; }

// Does not call serve: the one scripted answer is all that a case needs.
class DescribeTest : public DorvRunTest, public testing::WithParamInterface<DescribeCase> {};

// Scripts the answer, runs the command, then checks the output first and the shape of the request
// last.
TEST_P(DescribeTest, SendsOneRequestAndPrintsTheAnswer) {
  const DescribeCase& c = GetParam();
  // Anything but describe-service counts as a baseline command, so a case for a third command
  // would need a change here and in the request checks below.
  const bool of_service = c.command.front() == "describe-service";
  fake.script(of_service ? kGet : kQuery, c.answer);
  // Built by hand because update_image_args would add the update-image command.
  std::vector<std::string> args = {"--ak", fake.options().ak, "--sk", fake.options().sk, "wyl"};
  args.insert(args.end(), c.command.begin(), c.command.end());
  const Outcome outcome = run(args);

  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  EXPECT_EQ(outcome.out, c.out);
  // An empty err_start demands an empty standard error, not merely a line with any start.
  if (c.err_start.empty()) {
    EXPECT_EQ(outcome.err, "");
  } else {
    ASSERT_EQ(outcome.err_lines().size(), 1u) << outcome.err;  // no line to look with
    EXPECT_EQ(outcome.err.rfind(c.err_start, 0), 0u) << outcome.err;
    // Together with the single line and its start, this fixes both ends of the diagnostic; the
    // message in between is left open.
    EXPECT_TRUE(outcome.err.ends_with(" (RequestId " + request_id(c.answer) + ")\n"))
        << outcome.err;
  }
  const auto requests = fake.requests();
  // An assertion that ends the test, since the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  if (of_service) {
    // The service is asked for by a JSON body, the baseline by a query parameter, which must be
    // the last one in the query.
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"ServiceId":"svc-1"})");
  } else {
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query.back(), (std::pair<std::string, std::string>{"ImageId", "img-1"}));
  }
}

// By default the service is printed indented by two with non-ASCII text escaped; with --output
// json it is one line in UTF-8. Both keep the big number digit for digit and hide the key. A
// baseline that is processing or failed still ends with status 0, as the command did its work; an
// error answer gives 3. Ready is true for the full 64-character value and false with its first
// character cut off. That last case also puts --output after the image id, where it must work too.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeTest,
    testing::Values(
        DescribeCase{.name = "ServiceAsTheDump",
                     .command = {"describe-service", "svc-1"},
                     .answer = ok(kConfig),
                     .status = 0,
                     .out = R"({
  "ServiceId": "svc-1",
  "Name": "\u673a\u5bc6",
  "PrimeContainer": {
    "Env": [
      {
        "Key": "TOKEN",
        "Value": "k=<redacted>"
      }
    ],
    "Ports": []
  },
  "ReplicaCount": 12345678901234567890123
}
)"},
        DescribeCase{.name = "ServiceAsJson",
                     .command = {"describe-service", "--output", "json", "svc-1"},
                     .answer = ok(kConfig),
                     .status = 0,
                     .out = R"({"ServiceId":"svc-1","Name":"机密","PrimeContainer":{"Env":[)"
                            R"({"Key":"TOKEN","Value":"k=<redacted>"}],"Ports":[]},)"
                            R"("ReplicaCount":12345678901234567890123})"
                            "\n"},
        DescribeCase{.name = "ServiceErrorAnswer",
                     .command = {"describe-service", "svc-1"},
                     .answer = error_answer(404, "没有这个服务"),
                     .status = 3,
                     .out = "",
                     .err_start = "错误：GetWylService 失败：HTTP 404 "},
        DescribeCase{.name = "BaselineValue",
                     .command = {"describe-baseline", "img-1"},
                     .answer = baseline_answer(kBaselineValue),
                     .status = 0,
                     .out = kBaselineValue + "\n"},
        DescribeCase{.name = "BaselineProcessing",
                     .command = {"describe-baseline", "img-1"},
                     .answer = baseline_answer("status=processing"),
                     .status = 0,
                     .out = "status=processing\n"},
        DescribeCase{.name = "BaselineFailed",
                     .command = {"describe-baseline", "img-1"},
                     .answer = baseline_answer("status=failed"),
                     .status = 0,
                     .out = "status=failed\n"},
        // 63 characters, a control character and the key: as it is, on one
        // line, without the key.
        DescribeCase{.name = "BaselineOddValue",
                     .command = {"describe-baseline", "img-1"},
                     .answer = baseline_answer(kBaselineValue.substr(1) + "\\u001b" + kKey),
                     .status = 0,
                     .out = kBaselineValue.substr(1) + "\\u001b<redacted>\n"},
        DescribeCase{.name = "BaselineValueAsJson",
                     .command = {"describe-baseline", "--output", "json", "img-1"},
                     .answer = baseline_answer(kBaselineValue),
                     .status = 0,
                     .out = R"({"ImageId":"img-1","RefValue":")" + kBaselineValue +
                            R"(","Ready":true})"
                            "\n"},
        DescribeCase{.name = "BaselineNotReadyAsJson",
                     .command = {"describe-baseline", "img-1", "--output", "json"},
                     .answer = baseline_answer(kBaselineValue.substr(1)),
                     .status = 0,
                     .out = R"({"ImageId":"img-1","RefValue":")" + kBaselineValue.substr(1) +
                            R"(","Ready":false})"
                            "\n"},
        DescribeCase{.name = "BaselineErrorAnswer",
                     .command = {"describe-baseline", "--output", "json", "img-1"},
                     .answer = error_answer(404, "基线不存在"),
                     .status = 3,
                     .out = "",
                     .err_start = "错误：GetTovMyBaseline 失败：HTTP 404 "}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Where update-image leaves nothing to look at, its lines and status are
// exactly as without the commands that look.
struct UnchangedCase {
  const char* name;
  // Pairs of action and answer, used up in order: two entries for kAdd answer the first and the
  // second registration.
  std::vector<std::pair<std::string, Answer>> answers;  // before the defaults
  // Appended after the two positionals of the command, not among the global options.
  std::vector<std::string> options;                     // of update-image
  // Covers the three endings met here: 0 for an update, 1 for a refused registration, 3 for a
  // failed fetch.
  int status;
  std::vector<std::string> out;
  std::string err;  // "" or the one line, without the request id of the last answer scripted
};

// Shows the case by name in messages, as for DescribeCase.
void PrintTo(const UnchangedCase& c, std::ostream* out) { *out << c.name; }

// Guards endings that must not gain a hint about where to look, unlike the failures that come
// after a registration.
class UnchangedEndingTest : public DorvRunTest,
                            public testing::WithParamInterface<UnchangedCase> {};

// Compares the complete standard output and standard error, so that a single extra line on either
// one fails the case.
TEST_P(UnchangedEndingTest, SaysNothingMore) {
  const UnchangedCase& c = GetParam();
  serve(kConfigWithDigest);
  // Comes after serve, whose defaults then answer whatever the case does not script.
  for (const auto& [action, answer] : c.answers) fake.script(action, answer);
  std::vector<std::string> args = update_image_args(kServiceId, kImageUrl);
  args.insert(args.end(), c.options.begin(), c.options.end());
  const Outcome outcome = run(args);
  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  EXPECT_EQ(outcome.out_lines(), c.out);
  // The last answer is looked at only when an error is expected. That keeps the case without
  // answers, Updated, from calling back() on an empty vector, and means a case with an error text
  // must script at least one answer.
  EXPECT_EQ(
      outcome.err,
      c.err.empty() ? "" : c.err + " (RequestId " + request_id(c.answers.back().second) + ")\n");
}

// Two conflicts in a row are no failure: the baseline step is skipped and the update still
// happens, with status 0. A refused registration is reported on standard output and leaves
// standard error empty, whereas a refused fetch does the opposite.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnchangedEndingTest,
    testing::Values(UnchangedCase{"Updated", {}, {}, 0, {kRegistering, kRegistered, kUpdated}, ""},
                    UnchangedCase{"BothRegistrationsConflict",
                                  {{kAdd, conflict()}, {kAdd, conflict()}},
                                  {},
                                  0,
                                  {kAlreadyRegistered, kBaselineSkipped, kUpdated},
                                  ""},
                    UnchangedCase{"RegistrationRefused",
                                  {{kAdd, error_answer(400, "镜像地址无效")}},
                                  {},
                                  1,
                                  {kRegistrationFailed + "镜像地址无效"},
                                  ""},
                    UnchangedCase{"FetchRefused",
                                  {{kGet, error_answer(403, "denied")}},
                                  {},
                                  3,
                                  {},
                                  "错误：GetWylService 失败：HTTP 403 TestError：denied"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace e2e
