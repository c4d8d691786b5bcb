#include "zelmorasdkcore/retry_policy.h"

#include <gtest/gtest.h>

#include <ctime>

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
  for (const Case& c : std::vector<Case>{
           {CURLE_OK, 429, true},
           {CURLE_OK, 500, true},
           {CURLE_OK, 502, true},
           {CURLE_OK, 503, true},
           {CURLE_OK, 504, true},
           {CURLE_OK, 200, false},
           {CURLE_OK, 302, false},  // a redirect is not followed, nor tried again
           {CURLE_OK, 400, false},
           {CURLE_OK, 404, false},
           {CURLE_OK, 409, false},
           {CURLE_OK, 501, false},
           {CURLE_COULDNT_CONNECT, 0, true},
           {CURLE_OPERATION_TIMEDOUT, 0, true},
           {CURLE_GOT_NOTHING, 0, true},
           {CURLE_SEND_ERROR, 0, true},
           {CURLE_RECV_ERROR, 0, true},
           {CURLE_PARTIAL_FILE, 0, true},  // the answer was cut short
           {CURLE_PEER_FAILED_VERIFICATION, 0, false},
           {CURLE_SSL_CONNECT_ERROR, 0, false},
           {CURLE_SSL_CACERT_BADFILE, 0, false},
           {CURLE_COULDNT_RESOLVE_HOST, 0, false},
           {CURLE_WRITE_ERROR, 0, false},  // the body limit
           {CURLE_ABORTED_BY_CALLBACK, 0, false},
           {CURLE_OPERATION_TIMEDOUT, 503,
            true},  // the status of a failed transfer is not looked at
           {CURLE_WRITE_ERROR, 503, false},
       }) {
    EXPECT_EQ(is_retryable(c.code, c.status), c.retry)
        << curl_easy_strerror(c.code) << ", status " << c.status;
  }
}

TEST(RetryDelay, DoublesWithJitterOrFollowsRetryAfterAndNeverExceedsTenSeconds) {
  struct Case {
    int failed;
    std::optional<seconds> retry_after;
    double factor;
    milliseconds delay;
  };
  for (const Case& c : std::vector<Case>{
           {1, std::nullopt, 1.0, milliseconds(200)},
           {2, std::nullopt, 1.0, milliseconds(400)},
           {3, std::nullopt, 0.5, milliseconds(400)},
           {3, std::nullopt, 1.5, milliseconds(1200)},
           {7, std::nullopt, 1.5, milliseconds(10'000)},
           {60, std::nullopt, 1.5, milliseconds(10'000)},
           {1, seconds(3), 1.5, milliseconds(3000)},
           {5, seconds(0), 1.0, milliseconds(0)},
           {1, seconds(120), 1.0, milliseconds(10'000)},
       }) {
    EXPECT_EQ(retry_delay(Backoff{}, c.failed, c.retry_after, c.factor), c.delay)
        << "after attempt " << c.failed;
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
  for (const char* text : {"Wed, 21 Oct 2015 07:28:00 GMT", "Wednesday, 21-Oct-15 07:28:00 GMT",
                           "Wed Oct 21 07:28:00 2015"}) {
    for (const Case& c : std::vector<Case>{{date - seconds(4), seconds(4)},
                                           {date - milliseconds(1500), seconds(2)},
                                           {date - seconds(600), seconds(600)},
                                           {date + seconds(30), seconds(0)}}) {
      EXPECT_EQ(parse_retry_after(text, c.now), c.pause) << text;
    }
  }
}

TEST(ParseRetryAfter, DelaySecondsOrADate) {
  EXPECT_EQ(parse_retry_after("7"), seconds(7));
  EXPECT_EQ(parse_retry_after(" 0 "), seconds(0));
  EXPECT_EQ(parse_retry_after("99999999999999999999"), seconds(10));
  for (const char* text : {"", " ", "-1", "1.5", "2s", "Wed, 21 Oct 2015 07:28:00 CET",
                           "Wed, 21 Oct 2015 07:28:00 GMT later", "tomorrow"}) {
    EXPECT_EQ(parse_retry_after(text), std::nullopt) << text;
  }
}

TEST(ParseMaxAttempts, WholeNumberFromOneToTen) {
  EXPECT_EQ(parse_max_attempts("1"), 1);
  EXPECT_EQ(parse_max_attempts("10"), 10);
  EXPECT_EQ(parse_max_attempts("03"), 3);
  for (const char* text : {"0", "11", "-1", "+3", " 3", "3x", "", "100", "2.0"}) {
    EXPECT_THROW(parse_max_attempts(text), ConfigurationError) << text;
  }
}

}  // namespace
}  // namespace zelmorasdkcore
