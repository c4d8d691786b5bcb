/*
 * Checks the arithmetic of the retry pauses and the reading of the two texts that steer them, a
 * Retry-After value and a number of attempts. The functions keep no state, so each row is a single
 * call. Most Retry-After dates are read against a time passed in as now, which makes the expected
 * pause exact; the remaining calls use the real clock, where the result does not depend on the
 * moment.
 */
#include "zelmorasdkcore/retry_policy.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "zelmorasdkcore/errors.h"

namespace zelmorasdkcore {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// For failed = 3 and a factor of 1.5 the pause is 200 * 4 * 1.5 = 1200 ms; for 7 it would be 19200
// and is cut to 10000. The row with 60 checks that a huge product is bounded before it is rounded
// to an integer. Retry-After ignores the factor but not the limit.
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
  // Months count from 0, so 9 is October.
  noon.tm_mon = 9;
  noon.tm_mday = 21;
  noon.tm_hour = 7;
  noon.tm_min = 28;
  // timegm reads the fields as UTC; mktime would take the machine's zone and shift the date.
  const auto date = std::chrono::system_clock::from_time_t(timegm(&noon));
  struct Case {
    std::chrono::system_clock::time_point now;
    std::optional<seconds> pause;
  };
  // In the second row now is 07:27:58.5, which counts as 07:27:58, so the pause is 2 s and does
  // not end before the date. A date 30 s past gives 0, not a negative pause.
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
  // Twenty digits are more than the nine that are converted, so the longest wait comes back before
  // a conversion could overflow.
  EXPECT_EQ(parse_retry_after("99999999999999999999"), seconds(10));
  // Dates past what the clock's ticks hold (the year 2262) are the longest wait too.
  for (const char* text : {"Sat, 01 Jan 2263 00:00:00 GMT", "Fri, 31 Dec 9999 23:59:59 GMT",
                           "Fri, 31 Dec 2147483647 23:59:59 GMT"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_retry_after(text), seconds(10));
  }
  // Another zone than GMT is read with its offset.
  const auto one_hour_off = std::chrono::system_clock::from_time_t(1445408880) - seconds(5);
  // CET is one hour ahead of GMT, so 07:28:00 there is 06:28:00 GMT, the 1445408880 above; now is
  // 5 s before it.
  EXPECT_EQ(parse_retry_after("Wed, 21 Oct 2015 07:28:00 CET", one_hour_off), seconds(5));
  // Blank values are turned away first; the others contain something besides digits, are tried as
  // a date and are none.
  for (const char* text : {"", " ", "-1", "1.5", "2s", "tomorrow", "Wed, 32 Oct 2015"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_retry_after(text), std::nullopt);
  }
}

TEST(ParseMaxAttempts, WholeNumberFromOneToTen) {
  EXPECT_EQ(parse_max_attempts("1"), 1);
  EXPECT_EQ(parse_max_attempts("10"), 10);
  // A leading zero is accepted as long as the text has at most two characters.
  EXPECT_EQ(parse_max_attempts("03"), 3);
  // The characters are checked before the conversion, which by itself would take "+3", " 3" and
  // the 3 of "3x".
  for (const char* text : {"0", "11", "-1", "+3", " 3", "3x", "", "100", "2.0"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_max_attempts(text), ConfigurationError);
  }
}

}  // namespace
}  // namespace zelmorasdkcore
