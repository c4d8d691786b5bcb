#include "zelmorasdkcore/retry_policy.h"

#include <algorithm>
#include <cmath>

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

std::optional<std::chrono::seconds> parse_retry_after(const std::string& value) {
  auto begin = value.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  std::string digits = value.substr(begin, value.find_last_not_of(" \t") - begin + 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  // Beyond nine digits a value only means "the longest wait".
  if (digits.size() > 9) return std::chrono::duration_cast<std::chrono::seconds>(kLongestWait);
  return std::chrono::seconds(std::stol(digits));
}

int parse_max_attempts(const std::string& value) {
  bool digits = !value.empty() && value.size() <= 2 &&
                value.find_first_not_of("0123456789") == std::string::npos;
  int number = digits ? std::stoi(value) : 0;
  if (number < 1 || number > kMaxAttemptsLimit) {
    throw ConfigurationError("ZELMORA_MAX_ATTEMPTS " + quoted(value) +
                             " is not a whole number from 1 to 10");
  }
  return number;
}

}  // namespace zelmorasdkcore
