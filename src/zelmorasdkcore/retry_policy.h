// When an attempt is tried again, and how long the client waits before it.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

namespace zelmorasdkcore {

inline constexpr int kMaxAttemptsLimit = 10;
inline constexpr std::chrono::milliseconds kFirstBackoff{200};
inline constexpr std::chrono::milliseconds kLongestWait{10'000};

// code: libcurl's result of the attempt; status: the HTTP status of its answer
// (looked at only when code is CURLE_OK). True for failures that another
// attempt can cure: no connection, a time-out, a connection lost before the
// whole answer, and the statuses of an overloaded or failing service.
bool is_retryable(CURLcode code, long status);

// The pause before the attempt after attempt `failed` (1 for the first):
// Retry-After when the answer gave one, else 200 ms doubled per attempt times
// random_factor (0.5 to 1.5); never more than 10 s.
std::chrono::milliseconds retry_delay(int failed, std::optional<std::chrono::seconds> retry_after,
                                      double random_factor);

// The delay-seconds form of Retry-After; nullopt for anything else.
std::optional<std::chrono::seconds> parse_retry_after(const std::string& value);

// ZELMORA_MAX_ATTEMPTS: a whole number from 1 to 10, else ConfigurationError.
int parse_max_attempts(const std::string& value);

}  // namespace zelmorasdkcore
