/*
 * Stands in for a remote service: each request is recorded, matched to an answer by its action,
 * and turned into a reply that may be delayed, cut, dropped or streamed. The local server calls
 * handle, which checks the signature, lets take_answer record the request and choose, waits, then
 * fills the reply. Callers may queue answers and read the records while a handler runs, so one
 * mutex guards those lists. An answer must be in place before its request arrives, or the request
 * gets a 404.
 */
#include "fake_service/fake_service.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "sim/server/local_server.h"
#include "sim/server/verify.h"

namespace fake_service {
namespace {

std::string json_string(const std::string& text) {
  // Bytes that are not UTF-8 become the replacement character, where the default handler would
  // throw. The result carries its own quotes, so callers add none.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The bodies are made before the fake that sends them sees them, so the count
// is the process's, started again by each fake made.
std::atomic<long> request_ids{0};

std::string next_request_id() { return "fake-" + std::to_string(++request_ids); }

Answer not_found(const std::string& message) {
  Answer answer;
  answer.status = 404;
  answer.body = error_body("NotFound", message);
  return answer;
}

bool is_content_type(const std::string& name) {
  return ::strcasecmp(name.c_str(), "Content-Type") == 0;
}

std::string content_type_of(const Answer& answer) {
  for (const auto& [name, value] : answer.headers) {
    if (is_content_type(name)) return value;
  }
  return "application/json";
}

// The pieces of a body of spaces.
std::string_view spaces() {
  // Static, so the view returned stays valid after the call; 64 << 10 is 65536 spaces, built once.
  static const std::string piece(64 << 10, ' ');
  return piece;
}

}  // namespace

struct FakeService::Impl {
  Options options;

  // Guards all the fields below except server. The options are set before the server starts and
  // are read without it.
  mutable std::mutex mutex;
  std::condition_variable stopping_changed;
  bool stopping = false;
  std::vector<RecordedRequest> requests;
  std::vector<std::string> acted;  // the actions of the answers that act
  // Each queued answer is used once, in order; one in defaults serves any number of requests.
  std::map<std::string, std::deque<Answer>> scripts;
  std::map<std::string, Answer> defaults;
  // Last, so that it is made when the rest is ready for requests.
  std::unique_ptr<sim_server::LocalServer> server;

  ~Impl() {
    {
      // Set under the lock, so a handler about to sleep in wait cannot miss it. The lock is
      // released before the server stops, because a waking handler needs it to go on. The server
      // is null when its construction threw.
      std::lock_guard lock(mutex);
      stopping = true;
    }
    stopping_changed.notify_all();
    if (server) server->stop();
  }

  Answer take_answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    // The query is left out: "/?Action=X" passes as "/", while "/a?Action=X" gets a 404 and uses
    // up no scripted answer.
    if (request.target.substr(0, request.target.find('?')) != "/") {
      return not_found("no such path: " + request.target);
    }
    const std::string action = request.action();
    // Made even when another answer replaces it, so it uses up a request ID: after one scripted
    // body with fake-1, this takes fake-2 and the next body made gets fake-3.
    Answer answer = not_found("no answer for action '" + action + "'");
    // A queue that has run out stays in the map, hence the check for empty before falling back to
    // the default.
    if (auto queued = scripts.find(action); queued != scripts.end() && !queued->second.empty()) {
      answer = std::move(queued->second.front());
      queued->second.pop_front();
    } else if (auto found = defaults.find(action); found != defaults.end()) {
      answer = found->second;
    }
    // Noted before the delay and the reply, so an action counts as done even if its connection is
    // then dropped.
    if (answer.acts) acted.push_back(action);
    return answer;
  }

  // Returns early when the service stops, so that a long delay never holds up
  // the end of a test.
  void wait(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    // Waiting releases the mutex, so other requests are answered meanwhile.
    stopping_changed.wait_for(lock, delay, [this] { return stopping; });
  }

  static void echo_signature(const RecordedRequest& request, std::string& body) {
    const std::string signature = request.signature();
    constexpr std::string_view kPlace = "{signature}";
    for (std::size_t i = body.find(kPlace); i != std::string::npos; i = body.find(kPlace, i)) {
      body.replace(i, kPlace.size(), signature);
    }
  }

  void handle(const RecordedRequest& received, sim_server::Reply& reply) {
    // A copy, to hold the verdict on the signature before take_answer records it. A bad signature
    // is only recorded; the answer is the same.
    RecordedRequest request = received;
    request.signature_valid =
        sim_server::verify_signature(request, options.ak, options.sk, &request.signature_error);
    Answer answer = take_answer(request);
    wait(answer.delay);
    if (answer.echo_signature) echo_signature(request, answer.body);

    if (answer.fault == Answer::Fault::close_before_answer) {
      reply.drop = true;
      return;
    }
    // Both steps are needed for the next request to be refused: a connection kept alive could
    // still carry it after listening stops.
    if (answer.then_refuse) {
      reply.close = true;
      server->stop_listening();
    }
    reply.status = answer.status;
    reply.headers.emplace_back("Content-Type", content_type_of(answer));
    for (auto& header : answer.headers) {
      if (!is_content_type(header.first)) reply.headers.push_back(std::move(header));
    }
    // The half rounds down: 7 bytes are cut after 3, a single byte after 0.
    if (answer.fault == Answer::Fault::cut_body) {
      // Announced whole (an empty body as 1 byte), cut at its half.
      reply.cut_after = answer.body.size() / 2;
      if (answer.body.empty()) answer.body = " ";
    }
    if (answer.spaces_streamed > 0) {
      reply.streamed_length = answer.spaces_streamed;
      reply.next_piece = spaces;
      return;
    }
    reply.body = std::move(answer.body);
  }
};

FakeService::FakeService(Options options) : impl_(std::make_unique<Impl>()) {
  // Bodies made before this point may share their IDs with later ones.
  request_ids = 0;
  Impl& impl = *impl_;
  impl.options = std::move(options);
  sim_server::ServerOptions server_options;
  server_options.tls = impl.options.tls;
  server_options.certificate_names = impl.options.certificate_names;
  try {
    impl.server = std::make_unique<sim_server::LocalServer>(
        server_options, [&impl](const RecordedRequest& request, sim_server::Reply& reply) {
          impl.handle(request, reply);
        });
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string("fake service: ") + error.what());
  }
}

// Defined here, where Impl is complete, as its unique_ptr requires.
FakeService::~FakeService() = default;

const Options& FakeService::options() const { return impl_->options; }

std::string FakeService::endpoint() const { return impl_->server->endpoint(); }

std::string FakeService::ca_bundle_path() const { return impl_->server->ca_bundle_path(); }

void FakeService::script(const std::string& action, Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[action].push_back(std::move(answer));
}

void FakeService::set_default(const std::string& action, Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->defaults[action] = std::move(answer);
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<std::string> FakeService::actions() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> actions;
  for (const RecordedRequest& request : impl_->requests) actions.push_back(request.action());
  return actions;
}

std::vector<std::string> FakeService::acted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->acted;
}

int FakeService::connections() const { return impl_->server->connections(); }

// The request ID count, the options and the running server stay as they are; answers must be set
// again before the next request.
void FakeService::clear() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
  impl_->acted.clear();
  impl_->scripts.clear();
  impl_->defaults.clear();
}

Answer scheduled_answer(Attempt attempt, const std::string& success_body, int failing_status) {
  Answer answer;
  switch (attempt) {
    case Attempt::acted_and_answered:
      answer.body = success_body;
      answer.acts = true;
      break;
    // The client sees the same dropped connection in both cases; only acted() tells them apart.
    // The two 5xx cases below pair up likewise.
    case Attempt::acted_then_dropped:
    case Attempt::dropped_without_acting:
      answer.fault = Answer::Fault::close_before_answer;
      answer.acts = attempt == Attempt::acted_then_dropped;
      break;
    case Attempt::acted_then_5xx:
    case Attempt::failed_5xx_without_acting:
      answer.status = failing_status;
      answer.body = error_body("InternalError", "failing");
      answer.acts = attempt == Attempt::acted_then_5xx;
      break;
    case Attempt::throttled_429:
      answer.status = 429;
      answer.body = error_body("Throttling", "too many requests");
      break;
    case Attempt::conflict_409:
      answer.status = 409;
      answer.body = error_body("Conflict", "baseline exists");
      break;
  }
  return answer;
}

// The result goes in as it is, so it must already be JSON. The ID is fixed here: a default answer
// sent twice repeats it.
std::string result_body(const std::string& result_json) {
  return R"({"ResponseMetadata":{"RequestId":")" + next_request_id() + R"("},"Result":)" +
         result_json + "}";
}

std::string error_body(const std::string& code, const std::string& message) {
  return R"({"ResponseMetadata":{"RequestId":")" + next_request_id() + R"(","Error":{"Code":)" +
         json_string(code) + R"(,"Message":)" + json_string(message) + "}}}";
}

}  // namespace fake_service
