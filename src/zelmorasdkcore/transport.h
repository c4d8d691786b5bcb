// HTTP over one libcurl easy handle, run in a multi handle of its own so that
// every request of a client rides the same kept-alive connection and the
// transport's loop, not a libcurl callback, tells the caller's ticks; and the
// one reading of what an attempt gave, since only this layer knows libcurl's
// codes: classify_attempt decides which attempts are worth another. Knows
// nothing of signing; the retry loop counts the attempts left and pauses.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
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
  // The request changes something: a 2xx status line is the service's word
  // that it did, whatever becomes of the body after it.
  bool changes = false;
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
  long status = 0;       // of the answer's status line; 0 when none came
  bool changes = false;  // as the request's
  // The request went out in full, so the service may have acted on it even
  // when no whole answer came back.
  bool sent = false;
  bool body_over_limit = false;  // the answer's body passed kMaxBodyBytes and was refused
};

// Returns what the attempt came to: the one place where libcurl's results are read.
AttemptOutcome classify_attempt(const AttemptFacts& facts);

// When a transfer ends as on an interrupt (CURLE_ABORTED_BY_CALLBACK): once
// the abort check says so or the deadline has passed.
struct Stop {
  const std::function<bool()>* abort_check = nullptr;             // none when null or empty
  std::optional<std::chrono::steady_clock::time_point> deadline;  // none when empty
  bool now() const;
};

struct TransportSettings {
  std::chrono::milliseconds connect_timeout;
  std::chrono::milliseconds attempt_timeout;
  std::string ca_bundle;  // PEM file; the system's store when empty
  // libcurl's progress callback asks it, and nothing else of the caller's;
  // empty means never.
  std::function<bool()> abort_check;
  // Told between libcurl's polls of a transfer, at most kTickInterval apart
  // while it waits, never from inside libcurl; empty means nobody listens.
  std::function<void()> on_tick;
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
  // Ends as interrupted once the abort check says so or deadline has passed.
  Transfer perform(const HttpRequest& request,
                   std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

 private:
  struct Cleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
  };
  // Runs the transfer of the handle to its end; returns its result.
  CURLcode run_transfer();

  TransportSettings settings_;
  // The handle's connections are kept in the multi handle between requests;
  // the transfer runs in the transport's own loop, which ticks between polls.
  std::unique_ptr<CURLM, MultiCleanup> multi_;
  std::unique_ptr<CURL, Cleanup> handle_;
};

}  // namespace zelmorasdkcore
