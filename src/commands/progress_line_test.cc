#include "commands/progress_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace dorv {
namespace {

const zelmorasdkcore::RetryNotice kQueryBusy{.action = "GetTovMyBaseline",
                                             .status = 503,
                                             .body = "",
                                             .cause = zelmorasdkcore::TransportCause::other,
                                             .next_attempt = 2,
                                             .max_attempts = 3,
                                             .pause = std::chrono::milliseconds(400)};

// The live line shows the latest retry of the wait until the next answer,
// and no retry outside the wait.
TEST(ProgressLine, ShowsTheLatestRetryOfTheWaitUntilTheNextAnswer) {
  std::ostringstream out;
  ProgressLine line(out);
  line.request_retried(kQueryBusy);  // the fetch, before the wait
  EXPECT_EQ(out.str(), "");
  line.started("img-1");
  line.retrying(1, std::chrono::seconds(2));
  line.request_retried(kQueryBusy);
  line.retrying(2, std::chrono::seconds(3));
  EXPECT_EQ(out.str(),
            "\r等待基线值… 已等待 2 秒，已查询 1 次\033[K"
            "\r等待基线值… 已等待 2 秒，已查询 1 次；GetTovMyBaseline 答复 HTTP 503，0.4 "
            "秒后重试（第 2/3 次）\033[K"
            "\r等待基线值… 已等待 3 秒，已查询 2 次\033[K");
  line.ended();
  out.str("");
  line.request_retried(kQueryBusy);  // the update, after the wait
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace dorv
