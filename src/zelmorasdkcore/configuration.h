// The settings of one ApiClient.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace zelmorasdkcore {

inline constexpr std::chrono::milliseconds kConnectTimeout{10'000};
inline constexpr std::chrono::milliseconds kAttemptTimeout{60'000};
inline constexpr int kDefaultMaxAttempts = 3;

struct Configuration {
  std::string ak;
  std::string sk;
  std::string region;
  bool debug = false;

  std::chrono::milliseconds connect_timeout = kConnectTimeout;
  std::chrono::milliseconds attempt_timeout = kAttemptTimeout;
  // The pause between attempts; tests replace it so retries cost no time.
  std::function<void(std::chrono::milliseconds)> sleep;
};

}  // namespace zelmorasdkcore
