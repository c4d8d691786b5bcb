// An answer lost at the update as the binary says it: its one line, with what
// is unknown. Every case of the kind, with its last line, is a workflow test;
// standard output lost after the update needs a process.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "e2e/dorv_run.h"
#include "support/messages.h"
#include "support/service_data.h"

namespace e2e {
namespace {

using fake_service::Answer;

const std::string kEndpoint = "{endpoint}";  // stands for the fake's in a line
const std::string kNoAnswer =
    "Server returned nothing (no headers, no data) (Empty reply from server on a kept-alive "
    "connection)";
const std::vector<std::string> kBeforeUpdate = {kRegistering, kRegistered};

struct LostAnswerCase {
  const char* name;
  std::vector<std::pair<std::string, Answer>> answers;  // in order, before the defaults
  int status;
  std::vector<std::string> out;
  std::string err = "";   // the one line on standard error, "" for none
  std::string look = "";  // the lines after it, each with its line break
  std::vector<std::string> requests;
  // A zero-based index into requests: with {kGet, kAdd, kQuery, kUpdate}, 3 is the update. The
  // default of -1 skips the connection check.
  int lost_at = -1;  // the request whose answer is lost, on the connection the fetch opened
  std::vector<std::string> environment = {};
  Stdout stdout_to = Stdout::pipe;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing row would be printed as
// the raw bytes of the struct.
void PrintTo(const LostAnswerCase& c, std::ostream* out) { *out << c.name; }

class LostAnswerBinaryTest : public DorvRunTest,
                             public testing::WithParamInterface<LostAnswerCase> {};

TEST_P(LostAnswerBinaryTest, SaysWhatIsKnownAndSendsNoMoreThanTheAttempts) {
  const LostAnswerCase& c = GetParam();
  serve(kSmallConfig);
  for (const auto& [action, answer] : c.answers) fake.script(action, answer);
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl), c.environment, c.stdout_to);

  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  EXPECT_EQ(outcome.out_lines(), c.out);
  std::string err = c.err;
  if (const auto at = err.find(kEndpoint); at != std::string::npos) {
    err.replace(at, kEndpoint.size(), fake.endpoint());
  }
  // The fake numbers its request ids across the process; which one the line
  // names is the fault tables' concern.
  static const std::regex kRequestId(R"( \(RequestId fake-[0-9]+\))");
  EXPECT_EQ(std::regex_replace(outcome.err, kRequestId, ""),
            err.empty() ? "" : err + "\n" + c.look);
  EXPECT_EQ(fake.actions(), c.requests);
  const auto requests = fake.requests();
  if (c.lost_at >= 0 && static_cast<std::size_t>(c.lost_at) < requests.size()) {
    EXPECT_EQ(requests[static_cast<std::size_t>(c.lost_at)].connection, requests.front().connection)
        << "kept alive";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostAnswerBinaryTest,
    testing::Values(LostAnswerCase{.name = "UpdateLostWithOneAttempt",
                                   .answers = {{kUpdate, lost()}},
                                   .status = 3,
                                   .out = kBeforeUpdate,
                                   .err = "错误：请求 " + kEndpoint + " 失败：" + kNoAnswer +
                                          "；配置更新请求已发出，结果未知",
                                   .look = kLookAtBoth,
                                   .requests = {kGet, kAdd, kQuery, kUpdate},
                                   .lost_at = 3,
                                   .environment = {"ZELMORA_MAX_ATTEMPTS=1"}},
                    LostAnswerCase{.name = "OutputLostAfterTheUpdate",
                                   .answers = {{kUpdate,
                                                [] {
                                                  // Time for the reader to go after the
                                                  // two lines, also on a busy machine.
                                                  Answer slow = ok("{}");
                                                  slow.delay = std::chrono::seconds(3);
                                                  return slow;
                                                }()}},
                                   .status = 3,
                                   .out = kBeforeUpdate,
                                   .err = "错误：无法写入标准输出；服务配置已更新",
                                   .requests = {kGet, kAdd, kQuery, kUpdate},
                                   .stdout_to = Stdout::two_lines}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace e2e
