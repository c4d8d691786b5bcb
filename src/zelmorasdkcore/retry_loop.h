// The attempts of one request under a RetryPolicy, kept apart from signing
// and sending: the attempt is a function, and so are the pause and the abort
// check, so that every decision is tested without a server or a clock.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "zelmorasdkcore/api_client.h"
#include "zelmorasdkcore/retry_policy.h"
#include "zelmorasdkcore/transport.h"

namespace zelmorasdkcore {

struct RetryLoopHooks {
  std::function<void(std::chrono::milliseconds)> sleep;  // the pause before another attempt
  std::function<bool()> aborted;   // asked before each attempt; empty means never
  std::function<double()> jitter;  // a factor from the policy's jitter range, one per pause
  std::function<void(const std::string&)> debug;  // takes the loop's debug lines; may be empty
  std::function<void(const RetryNotice&)> retrying = {};  // told before each pause; may be empty
};

// What the errors of a request name.
struct RequestNames {
  std::string action;
  std::string endpoint;
};

// Runs attempt(1), attempt(2), ... until one succeeds, one fails in a way
// another attempt cannot cure, or policy.max_attempts were made, pausing
// before each further attempt. Sets report's attempts, status,
// content_type and may_have_reached as it goes. Returns the body of the successful answer.
// Throws the last attempt's ApiException or TransportError, and
// TransportError (interrupted) once aborted says so before an attempt; each
// carries report's may_have_reached and attempts, and whether its outcome
// was one to retry.
std::string run_retry_loop(const RetryPolicy& policy, const RetryLoopHooks& hooks,
                           const RequestNames& names, const std::function<Transfer(int)>& attempt,
                           CallReport& report);

}  // namespace zelmorasdkcore
