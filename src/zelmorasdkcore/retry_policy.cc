#include "zelmorasdkcore/retry_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "zelmorasdkcore/errors.h"

namespace zelmorasdkcore {

std::chrono::milliseconds retry_delay(const Backoff& backoff, int failed,
                                      std::optional<std::chrono::seconds> retry_after,
                                      double random_factor) {
  if (retry_after) return std::min<std::chrono::milliseconds>(*retry_after, backoff.longest);
  double pause =
      static_cast<double>(backoff.first.count()) * std::ldexp(1.0, failed - 1) * random_factor;
  return std::min(std::chrono::milliseconds(std::llround(std::min(pause, 1e9))), backoff.longest);
}

namespace {

// Beyond nine digits of seconds (about 31 years), delay-seconds and a date
// only mean the longest wait; the bound keeps every later conversion in range.
constexpr std::chrono::seconds kFarthest{999'999'999};
constexpr auto kLongestWaitSeconds = std::chrono::duration_cast<std::chrono::seconds>(kLongestWait);

// An HTTP-date in any of its three forms as seconds since the epoch, read by
// libcurl in the C locale's names of days and months; nullopt when it is none.
std::optional<std::chrono::seconds> parse_http_date(const std::string& text) {
  const std::time_t date = curl_getdate(text.c_str(), nullptr);
  if (date < 0) return std::nullopt;
  return std::chrono::seconds(date);
}

}  // namespace

std::optional<std::chrono::seconds> parse_retry_after(const std::string& value,
                                                      std::chrono::system_clock::time_point now) {
  auto begin = value.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  std::string digits = value.substr(begin, value.find_last_not_of(" \t") - begin + 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos) {
    const auto date = parse_http_date(digits);
    if (!date) return std::nullopt;
    // In whole seconds, so that a date past what the clock's ticks hold does
    // not overflow; the second of now counts as begun, so that the pause does
    // not end before the date.
    const auto begun = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch());
    if (*date - begun > kFarthest) return kLongestWaitSeconds;
    return std::max(*date - begun, std::chrono::seconds(0));
  }
  if (digits.size() > 9) return kLongestWaitSeconds;
  return std::chrono::seconds(std::stol(digits));
}

int parse_max_attempts(const std::string& value) {
  bool digits = !value.empty() && value.size() <= 2 &&
                value.find_first_not_of("0123456789") == std::string::npos;
  int number = digits ? std::stoi(value) : 0;
  if (number < 1 || number > kMaxAttemptsLimit) {
    throw ConfigurationError(
        {std::string(kMaxAttemptsVariable) + " ", quoted(value), " 不是 1 到 10 之间的整数"});
  }
  return number;
}

}  // namespace zelmorasdkcore
