// HTTP over one libcurl easy handle, so that every request of a client rides
// the same kept-alive connection, and the one reading of what an attempt gave,
// since only this layer knows libcurl's codes. Knows nothing of signing; the
// retry loop decides on another attempt.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelmorasdkcore/attempt_outcome.h"

namespace zelmorasdkcore {

// Larger answers are refused while they arrive, never held in memory.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;

struct HttpRequest {
  std::string method;  // "POST" or "GET"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with a POST only
};

struct HttpAnswer {
  long status = 0;
  std::string status_line;  // "HTTP/1.1 200 OK"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string header(std::string_view name) const;  // any case; "" when absent
};

struct Transfer {
  AttemptOutcome outcome;
  std::string detail;  // of a transport failure: libcurl's reason, or ours
  HttpAnswer answer;   // whatever arrived
};

// What libcurl and the transport saw of one attempt.
struct AttemptFacts {
  CURLcode code = CURLE_OK;
  long status = 0;  // of the answer; looked at only when code is CURLE_OK
  // The request went out in full, so the service may have acted on it even
  // when no whole answer came back.
  bool sent = false;
  bool body_over_limit = false;  // the answer's body passed kMaxBodyBytes and was refused
};

// Returns what the attempt came to: the one place where libcurl's results are read.
AttemptOutcome classify_attempt(const AttemptFacts& facts);

struct TransportSettings {
  std::chrono::milliseconds connect_timeout;
  std::chrono::milliseconds attempt_timeout;
  std::string ca_bundle;  // PEM file; the system's store when empty
  // libcurl's progress callback asks it; empty means never.
  std::function<bool()> abort_check;
};

class Transport {
 public:
  explicit Transport(const TransportSettings& settings);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Sends the request once: libcurl's own re-send on a fresh connection,
  // after a kept-alive one closed without an answer, is stopped and reported
  // as CURLE_GOT_NOTHING, so that only the caller decides on another attempt.
  Transfer perform(const HttpRequest& request);

 private:
  struct Cleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  TransportSettings settings_;  // the progress callback points at its abort check
  std::unique_ptr<CURL, Cleanup> handle_;
};

}  // namespace zelmorasdkcore
