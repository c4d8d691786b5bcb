// When an attempt is tried again, and how long the client waits before it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace zelmorasdkcore {

inline constexpr int kDefaultMaxAttempts = 3;
inline constexpr int kMaxAttemptsLimit = 10;
inline constexpr std::chrono::milliseconds kFirstBackoff{200};
inline constexpr std::chrono::milliseconds kLongestWait{10'000};

// The pause before another attempt: first doubled per failed attempt, times
// a random factor from the jitter range, never more than longest.
struct Backoff {
  std::chrono::milliseconds first = kFirstBackoff;
  std::chrono::milliseconds longest = kLongestWait;
  double least_factor = 0.5;
  double most_factor = 1.5;
};

struct RetryPolicy {
  int max_attempts = kDefaultMaxAttempts;  // the first attempt included
  Backoff backoff;
};

// The pause before the attempt after attempt `failed` (1 for the first):
// Retry-After when the answer gave one, else backoff.first doubled per
// attempt times random_factor (from the jitter range); never more than
// backoff.longest.
std::chrono::milliseconds retry_delay(const Backoff& backoff, int failed,
                                      std::optional<std::chrono::seconds> retry_after,
                                      double random_factor);

// Retry-After as a pause: its delay-seconds form, or the time from now until
// its HTTP-date (none when the date has passed); nullopt for anything else.
// A value more than nine digits of seconds off reads as the longest wait.
std::optional<std::chrono::seconds> parse_retry_after(
    const std::string& value,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The variable a program takes the number of attempts from.
inline constexpr char kMaxAttemptsVariable[] = "ZELMORA_MAX_ATTEMPTS";

// A value of kMaxAttemptsVariable: a whole number from 1 to 10, else
// ConfigurationError naming the variable.
int parse_max_attempts(const std::string& value);

}  // namespace zelmorasdkcore
