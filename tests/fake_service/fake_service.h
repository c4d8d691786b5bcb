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

namespace fake_service {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::multimap<std::string, std::string> headers;          // names in lower case
  std::string body;
  int connection = 0;          // which TCP connection carried it, from 1
  bool signature_valid = false;  // checked against the fake's key pair
  std::chrono::steady_clock::time_point received;

  std::string action() const;  // the Action query value, "" when absent
  std::string header(const std::string& lower_case_name) const;  // "" when absent
};

struct Answer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // before the answer is sent
  // Faults of the connection rather than of the answer.
  enum class Fault { none, close_before_answer, cut_body } fault = Fault::none;
};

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
  std::string endpoint() const;        // "https://127.0.0.1:PORT"
  std::string ca_bundle_path() const;  // PEM of the CA that signed the certificate

  // Answers for an action are used in the order given; once they are used
  // up, the default for that action answers (set_default), else 404 with an
  // error envelope.
  void script(const std::string& action, Answer answer);
  void set_default(const std::string& action, Answer answer);

  std::vector<RecordedRequest> requests() const;
  std::vector<std::string> actions() const;  // of every request, in order
  int connections() const;                   // TCP connections accepted
  void clear();                              // requests and scripts

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Body helpers in the service's envelope.
std::string result_body(const std::string& result_json);  // {"ResponseMetadata":{...},"Result":...}
std::string error_body(const std::string& code, const std::string& message);

}  // namespace fake_service
