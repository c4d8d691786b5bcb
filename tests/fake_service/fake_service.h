// A stand-in for the cloud service in the test process: HTTPS (or HTTP) on
// 127.0.0.1, scripted answers per action, and a record of every request so
// that tests assert on what the service saw.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/server/recorded_request.h"

namespace fake_service {

// Requests as the fake saw them, read the way the simulator reads them.
using sim_server::RecordedRequest;

struct Answer {
  int status = 200;
  std::string body;
  // When not 0, the body is this many spaces instead, made while it is sent:
  // an answer beyond the client's limit costs the test no memory.
  std::size_t spaces_streamed = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // before the answer is sent
  // Faults of the connection rather than of the answer. close_before_answer
  // ends the connection without sending a byte of an answer; cut_body sends
  // the status and headers with a Content-Length for the whole body, then the
  // first half of the body (nothing when it is empty: 1 byte is announced),
  // then closes.
  enum class Fault { none, close_before_answer, cut_body } fault = Fault::none;
  // When set, each "{signature}" in the body becomes the signature of the
  // request answered, as a service that echoes the request would send it.
  bool echo_signature = false;
  // The service goes away after this answer: it is sent with "Connection:
  // close", and every later connection is refused.
  bool then_refuse = false;
  // The service made the request's change before it answered (or dropped the
  // connection), whatever the client hears: the fake records it as done.
  bool acts = false;
};

// What the service does with one attempt of a request that changes
// something, for schedules drawn at random: whether it acts, and what the
// client then gets.
enum class Attempt {
  acted_and_answered,      // the success body
  acted_then_dropped,      // the connection closes before any answer
  dropped_without_acting,  // the same, nothing done
  acted_then_5xx,          // 500, 502 or 504
  failed_5xx_without_acting,
  throttled_429,
  conflict_409,
};

// The answer that plays attempt: success_body when it is answered with
// success, failing_status for the two 5xx kinds.
Answer scheduled_answer(Attempt attempt, const std::string& success_body, int failing_status = 500);

struct Options {
  bool tls = true;
  std::string ak = "AKIDFAKE";
  std::string sk = "fake-secret-key-0123456789";
  // Host names and addresses the certificate is valid for.
  std::vector<std::string> certificate_names = {"127.0.0.1", "localhost"};
};

class FakeService {
 public:
  explicit FakeService(Options options = {});
  ~FakeService();  // stops the server
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  const Options& options() const;
  std::string endpoint() const;        // "https://127.0.0.1:PORT" ("http://..." without TLS)
  std::string ca_bundle_path() const;  // PEM of the CA that signed the certificate; "" without TLS

  // Answers for an action are used in the order given; once they are used
  // up, the default for that action answers (set_default), else 404 with an
  // error envelope. A request to a path other than "/" is recorded and
  // answered 404.
  void script(const std::string& action, Answer answer);
  void set_default(const std::string& action, Answer answer);

  std::vector<RecordedRequest> requests() const;
  std::vector<std::string> actions() const;  // of every request, in order
  std::vector<std::string> acted() const;    // of the requests whose answer acts, in order
  int connections() const;                   // TCP connections accepted
  // Forgets the requests, the scripted answers and the defaults; the
  // connection count and open connections stay.
  void clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Body helpers in the service's envelope. Their RequestIds count from fake-1
// again once a FakeService is made, so that a case that makes its own fake
// sends the same ids whatever ran before it.
std::string result_body(const std::string& result_json);  // {"ResponseMetadata":{...},"Result":...}
std::string error_body(const std::string& code, const std::string& message);

}  // namespace fake_service
