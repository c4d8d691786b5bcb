#include "zelmorasdkcore/retry_policy.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "zelmorasdkcore/errors.h"

namespace zelmorasdkcore {

bool is_retryable(CURLcode code, long status) {
  switch (code) {
    case CURLE_OK:
      return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return true;
    default:  // TLS, name resolution, body limit, interruption, misuse
      return false;
  }
}

std::chrono::milliseconds retry_delay(const Backoff& backoff, int failed,
                                      std::optional<std::chrono::seconds> retry_after,
                                      double random_factor) {
  if (retry_after) return std::min<std::chrono::milliseconds>(*retry_after, backoff.longest);
  double pause =
      static_cast<double>(backoff.first.count()) * std::ldexp(1.0, failed - 1) * random_factor;
  return std::min(std::chrono::milliseconds(std::llround(std::min(pause, 1e9))), backoff.longest);
}

namespace {

// The three forms of an HTTP-date, read in the C locale's names of days and
// months (the tool sets only its character type from the environment).
std::optional<std::chrono::system_clock::time_point> parse_http_date(const std::string& text) {
  for (const char* form :
       {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    std::tm date{};
    const char* end = strptime(text.c_str(), form, &date);
    if (end != nullptr && *end == '\0')
      return std::chrono::system_clock::from_time_t(timegm(&date));
  }
  return std::nullopt;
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
    // Whole seconds, rounded up, so that the pause does not end before the date.
    const auto left = std::chrono::ceil<std::chrono::seconds>(*date - now);
    return std::max(left, std::chrono::seconds(0));
  }
  // Beyond nine digits a value only means "the longest wait".
  if (digits.size() > 9) return std::chrono::duration_cast<std::chrono::seconds>(kLongestWait);
  return std::chrono::seconds(std::stol(digits));
}

int parse_max_attempts(const std::string& value) {
  bool digits = !value.empty() && value.size() <= 2 &&
                value.find_first_not_of("0123456789") == std::string::npos;
  int number = digits ? std::stoi(value) : 0;
  if (number < 1 || number > kMaxAttemptsLimit) {
    throw ConfigurationError("ZELMORA_MAX_ATTEMPTS " + quoted(value) + " 不是 1 到 10 之间的整数");
  }
  return number;
}

}  // namespace zelmorasdkcore
