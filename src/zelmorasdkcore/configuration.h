// Every setting of one ApiClient. The SDK core reads nothing else: no
// environment variable, no global; the program fills this in.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "text/charset.h"
#include "zelmorasdkcore/endpoint.h"
#include "zelmorasdkcore/errors.h"
#include "zelmorasdkcore/redaction.h"
#include "zelmorasdkcore/retry_policy.h"

namespace zelmorasdkcore {

inline constexpr std::chrono::milliseconds kConnectTimeout{10'000};
inline constexpr std::chrono::milliseconds kAttemptTimeout{60'000};
// The longest a transfer or a pause goes without asking the abort check and
// telling on_tick.
inline constexpr std::chrono::milliseconds kTickInterval{50};

struct Configuration {
  Configuration() = default;
  Configuration(const Configuration&) = default;
  Configuration(Configuration&&) = default;
  Configuration& operator=(const Configuration&) = default;
  Configuration& operator=(Configuration&&) = default;
  // Wipes sk: the key stays in memory no longer than a copy of it is needed.
  ~Configuration() { wipe(sk); }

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
  // What the debug output hides: the client adds sk and each signature as it
  // makes it (an answer may echo one at any later request). Shared with the
  // program's own output, which hides them too; the client makes its own when
  // empty.
  std::shared_ptr<Secrets> secrets;

  // The pause between attempts; tests replace it so retries cost no time.
  // Left empty, it really sleeps, ending early once abort_check says so.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Asked often (at least once a second) during a transfer and a pause: once
  // it returns true, the request ends with TransportError whose cause is
  // interrupted. Asked from inside libcurl too, so it must be cheap, must not
  // throw and must do nothing else (on_tick is for that); empty means never.
  std::function<bool()> abort_check;
  // Told every kTickInterval or sooner while a request is under way: between
  // libcurl's polls of a transfer and through each pause, never from inside
  // libcurl; e.g. to show that a wait goes on. Must be cheap; empty means
  // nobody listens.
  std::function<void()> on_tick;
  // Told as each attempt goes out, e.g. to count the requests of a run;
  // empty means nobody listens.
  std::function<void()> on_attempt;
  // Told before each pause for another attempt, e.g. to log the retries;
  // empty means nobody listens.
  std::function<void(const RetryNotice&)> on_retry;
};

// The variable a program takes the CA bundle from.
inline constexpr char kCaBundleVariable[] = "ZELMORA_CA_BUNDLE";

// A value of kCaBundleVariable: a file that holds a PEM certificate, else
// ConfigurationError naming the variable. A directory or a file without a
// certificate would otherwise only fail once a connection is open, as a TLS
// error that does not name the setting.
void check_ca_bundle(const std::string& path);

}  // namespace zelmorasdkcore
