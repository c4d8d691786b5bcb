#include "zelmorasdkcore/retry_policy.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "zelmorasdkcore/errors.h"

namespace zelmorasdkcore {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(IsRetryable, OnlyFailuresAnotherAttemptCanCure) {
  struct Case {
    CURLcode code;
    long status;
    bool retry;
  };
  const Case cases[] = {
      {.code = CURLE_OK, .status = 429, .retry = true},
      {.code = CURLE_OK, .status = 500, .retry = true},
      {.code = CURLE_OK, .status = 502, .retry = true},
      {.code = CURLE_OK, .status = 503, .retry = true},
      {.code = CURLE_OK, .status = 504, .retry = true},
      {.code = CURLE_OK, .status = 200, .retry = false},
      // a redirect is not followed, nor tried again
      {.code = CURLE_OK, .status = 302, .retry = false},
      {.code = CURLE_OK, .status = 400, .retry = false},
      {.code = CURLE_OK, .status = 404, .retry = false},
      {.code = CURLE_OK, .status = 409, .retry = false},
      {.code = CURLE_OK, .status = 501, .retry = false},
      {.code = CURLE_COULDNT_CONNECT, .status = 0, .retry = true},
      {.code = CURLE_OPERATION_TIMEDOUT, .status = 0, .retry = true},
      {.code = CURLE_GOT_NOTHING, .status = 0, .retry = true},
      {.code = CURLE_SEND_ERROR, .status = 0, .retry = true},
      {.code = CURLE_RECV_ERROR, .status = 0, .retry = true},
      {.code = CURLE_PARTIAL_FILE, .status = 0, .retry = true},  // the answer was cut short
      {.code = CURLE_PEER_FAILED_VERIFICATION, .status = 0, .retry = false},
      {.code = CURLE_SSL_CONNECT_ERROR, .status = 0, .retry = false},
      {.code = CURLE_SSL_CACERT_BADFILE, .status = 0, .retry = false},
      {.code = CURLE_COULDNT_RESOLVE_HOST, .status = 0, .retry = false},
      {.code = CURLE_WRITE_ERROR, .status = 0, .retry = false},  // the body limit
      {.code = CURLE_ABORTED_BY_CALLBACK, .status = 0, .retry = false},
      // the status of a failed transfer is not looked at
      {.code = CURLE_OPERATION_TIMEDOUT, .status = 503, .retry = true},
      {.code = CURLE_WRITE_ERROR, .status = 503, .retry = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(curl_easy_strerror(c.code)) + ", status " + std::to_string(c.status));
    EXPECT_EQ(is_retryable(c.code, c.status), c.retry);
  }
}

TEST(RetryDelay, DoublesWithJitterOrFollowsRetryAfterAndNeverExceedsTenSeconds) {
  struct Case {
    int failed;
    std::optional<seconds> retry_after;
    double factor;
    milliseconds delay;
  };
  const Case cases[] = {
      {.failed = 1, .retry_after = std::nullopt, .factor = 1.0, .delay = milliseconds(200)},
      {.failed = 2, .retry_after = std::nullopt, .factor = 1.0, .delay = milliseconds(400)},
      {.failed = 3, .retry_after = std::nullopt, .factor = 0.5, .delay = milliseconds(400)},
      {.failed = 3, .retry_after = std::nullopt, .factor = 1.5, .delay = milliseconds(1200)},
      {.failed = 7, .retry_after = std::nullopt, .factor = 1.5, .delay = milliseconds(10'000)},
      {.failed = 60, .retry_after = std::nullopt, .factor = 1.5, .delay = milliseconds(10'000)},
      {.failed = 1, .retry_after = seconds(3), .factor = 1.5, .delay = milliseconds(3000)},
      {.failed = 5, .retry_after = seconds(0), .factor = 1.0, .delay = milliseconds(0)},
      {.failed = 1, .retry_after = seconds(120), .factor = 1.0, .delay = milliseconds(10'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("after attempt " + std::to_string(c.failed));
    EXPECT_EQ(retry_delay(Backoff{}, c.failed, c.retry_after, c.factor), c.delay);
  }
}

// The HTTP-date form in each of its three spellings, as the time from now.
TEST(ParseRetryAfter, HttpDateIsTheTimeUntilIt) {
  std::tm noon{};
  noon.tm_year = 2015 - 1900;
  noon.tm_mon = 9;
  noon.tm_mday = 21;
  noon.tm_hour = 7;
  noon.tm_min = 28;
  const auto date = std::chrono::system_clock::from_time_t(timegm(&noon));
  struct Case {
    std::chrono::system_clock::time_point now;
    std::optional<seconds> pause;
  };
  const Case cases[] = {
      {date - seconds(4), seconds(4)},
      {date - milliseconds(1500), seconds(2)},
      {date - seconds(600), seconds(600)},
      {date + seconds(30), seconds(0)},
  };
  for (const char* text : {"Wed, 21 Oct 2015 07:28:00 GMT", "Wednesday, 21-Oct-15 07:28:00 GMT",
                           "Wed Oct 21 07:28:00 2015"}) {
    SCOPED_TRACE(text);
    for (const Case& c : cases) EXPECT_EQ(parse_retry_after(text, c.now), c.pause);
  }
}

TEST(ParseRetryAfter, DelaySecondsOrADate) {
  EXPECT_EQ(parse_retry_after("7"), seconds(7));
  EXPECT_EQ(parse_retry_after(" 0 "), seconds(0));
  EXPECT_EQ(parse_retry_after("99999999999999999999"), seconds(10));
  for (const char* text : {"", " ", "-1", "1.5", "2s", "Wed, 21 Oct 2015 07:28:00 CET",
                           "Wed, 21 Oct 2015 07:28:00 GMT later", "tomorrow"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_retry_after(text), std::nullopt);
  }
}

TEST(ParseMaxAttempts, WholeNumberFromOneToTen) {
  EXPECT_EQ(parse_max_attempts("1"), 1);
  EXPECT_EQ(parse_max_attempts("10"), 10);
  EXPECT_EQ(parse_max_attempts("03"), 3);
  for (const char* text : {"0", "11", "-1", "+3", " 3", "3x", "", "100", "2.0"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_max_attempts(text), ConfigurationError);
  }
}

}  // namespace
}  // namespace zelmorasdkcore
