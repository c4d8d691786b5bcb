// Every setting of one ApiClient. The SDK core reads nothing else: no
// environment variable, no global; the program fills this in.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "text/charset.h"
#include "zelmorasdkcore/request_mapping.h"
#include "zelmorasdkcore/retry_policy.h"

namespace zelmorasdkcore {

inline constexpr std::chrono::milliseconds kConnectTimeout{10'000};
inline constexpr std::chrono::milliseconds kAttemptTimeout{60'000};

struct Configuration {
  std::string ak;
  std::string sk;
  std::string region;
  bool debug = false;

  // Where requests go; the cloud's endpoint of the region when empty.
  std::optional<Endpoint> endpoint;
  // A PEM file whose certificates alone are trusted; the system's store when empty.
  std::string ca_bundle;
  RetryPolicy retry;
  std::chrono::milliseconds connect_timeout = kConnectTimeout;
  std::chrono::milliseconds attempt_timeout = kAttemptTimeout;
  // The program in User-Agent, e.g. "dorv/1.0"; the SDK core's own name and
  // version follow it.
  std::string user_agent_product;
  // Of standard error, where the debug output goes.
  text::Charset charset;

  // The pause between attempts; tests replace it so retries cost no time.
  // Left empty, it really sleeps, ending early once abort_check says so.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Asked often (at least once a second) during a transfer and a pause: once
  // it returns true, the request ends with TransportError whose cause is
  // interrupted. Must be cheap and must not throw; empty means never.
  std::function<bool()> abort_check;
};

}  // namespace zelmorasdkcore
