#include "fake_service/fake_service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "fake_service/certificate.h"
#include "fake_service/verify.h"

namespace fake_service {
namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr size_t kThreads = 8;
// Far more requests than any test sends on one connection, so that the
// server never closes a connection the client means to reuse.
constexpr size_t kKeepAliveMaxCount = 100000;

// The number of the connection the current server thread is serving.
thread_local int current_connection = 0;

std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string next_request_id() {
  static std::atomic<long> count{0};
  return "fake-" + std::to_string(++count);
}

// Numbers each accepted connection and serves it on a pool thread that knows
// its number; httplib hands every accepted socket to the task queue once.
class CountingQueue : public httplib::TaskQueue {
 public:
  explicit CountingQueue(std::function<int()> next_connection)
      : next_connection_(std::move(next_connection)) {}

  void enqueue(std::function<void()> serve) override {
    int connection = next_connection_();
    pool_.enqueue([connection, serve = std::move(serve)] {
      current_connection = connection;
      serve();
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  std::function<int()> next_connection_;
  httplib::ThreadPool pool_{kThreads};
};

// httplib hands no socket to handlers; the connections of the server are found
// among the process's descriptors by their local port. A peer port of -1
// matches every connection.
void shut_connections(int local_port, int peer_port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const std::string name = entry.path().filename().string();
    int descriptor = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), descriptor).ec != std::errc()) {
      continue;
    }
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t local_size = sizeof local;
    socklen_t peer_size = sizeof peer;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != local_port) {
      continue;
    }
    // shutdown rather than close: httplib still owns the descriptor and
    // closes it; the peer sees the connection end at once.
    if (peer_port < 0 || ntohs(peer.sin_port) == peer_port) ::shutdown(descriptor, SHUT_RDWR);
  }
}

// A TLS peer that goes away makes OpenSSL's write raise SIGPIPE, which would
// end the test process; server threads take the error code instead. Threads
// inherit the mask, so blocking it in the listening thread covers the pool.
void block_sigpipe() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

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

}  // namespace

struct FakeService::Impl {
  Options options;
  CertificateFiles certificate;
  std::unique_ptr<httplib::Server> server;
  int port = 0;
  std::thread listener;
  std::atomic<bool> listener_done{false};

  mutable std::mutex mutex;
  std::condition_variable stopping_changed;
  bool stopping = false;
  std::vector<RecordedRequest> requests;
  std::map<std::string, std::deque<Answer>> scripts;
  std::map<std::string, Answer> defaults;
  int connections = 0;

  ~Impl() {
    if (listener.joinable()) {
      {
        std::lock_guard lock(mutex);
        stopping = true;
      }
      stopping_changed.notify_all();
      server->stop();
      // Idle keep-alive connections would hold their threads for seconds.
      shut_connections(port, -1);
      listener.join();
    }
    remove_certificate(certificate);
  }

  int next_connection() {
    std::lock_guard lock(mutex);
    return ++connections;
  }

  Answer take_answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    if (request.target.substr(0, request.target.find('?')) != "/") {
      return not_found("no such path: " + request.target);
    }
    const std::string action = request.action();
    if (auto queued = scripts.find(action); queued != scripts.end() && !queued->second.empty()) {
      Answer answer = std::move(queued->second.front());
      queued->second.pop_front();
      return answer;
    }
    if (auto found = defaults.find(action); found != defaults.end()) return found->second;
    return not_found("no answer for action '" + action + "'");
  }

  // Returns early when the service stops, so that a long delay never holds up
  // the end of a test.
  void wait(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    stopping_changed.wait_for(lock, delay, [this] { return stopping; });
  }

  void handle(const httplib::Request& http_request, httplib::Response& response) {
    RecordedRequest request = record_request(http_request, current_connection);
    request.signature_valid =
        verify_signature(request, options.ak, options.sk, &request.signature_error);
    Answer answer = take_answer(request);
    wait(answer.delay);

    if (answer.fault == Answer::Fault::close_before_answer) {
      shut_connections(port, http_request.remote_port);
      return;
    }
    response.status = answer.status;
    const std::string content_type = content_type_of(answer);
    for (const auto& [name, value] : answer.headers) {
      if (!is_content_type(name)) {
        response.set_header(name, value);
      }
    }
    if (answer.fault == Answer::Fault::cut_body) {
      // A provider that stops early makes httplib close the connection after
      // the part written, short of the announced length.
      std::string part = answer.body.substr(0, answer.body.size() / 2);
      response.set_content_provider(std::max<size_t>(answer.body.size(), 1), content_type,
                                    [part](size_t, size_t, httplib::DataSink& sink) {
                                      if (!part.empty()) sink.write(part.data(), part.size());
                                      return false;
                                    });
      return;
    }
    response.set_content(answer.body, content_type);
  }
};

FakeService::FakeService(Options options) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.options = std::move(options);
  if (impl.options.tls) {
    impl.certificate = make_certificate(impl.options.certificate_names);
    impl.server = std::make_unique<httplib::SSLServer>(impl.certificate.cert_path.c_str(),
                                                       impl.certificate.key_path.c_str());
  } else {
    impl.server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *impl.server;
  if (!server.is_valid()) throw std::runtime_error("fake service: the server cannot be set up");
  server.set_keep_alive_max_count(kKeepAliveMaxCount);
  server.new_task_queue = [&impl] {
    return new CountingQueue([&impl] { return impl.next_connection(); });
  };
  auto handler = [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.handle(request, response);
  };
  const std::string any_path = ".*";
  server.Get(any_path, handler)
      .Post(any_path, handler)
      .Put(any_path, handler)
      .Patch(any_path, handler)
      .Delete(any_path, handler)
      .Options(any_path, handler);

  impl.port = server.bind_to_any_port(kHost);
  if (impl.port <= 0) throw std::runtime_error("fake service: cannot bind to 127.0.0.1");
  impl.listener = std::thread([&impl] {
    block_sigpipe();
    impl.server->listen_after_bind();
    impl.listener_done = true;
  });
  // The socket already listens; stop() only takes effect once the accept loop runs.
  while (!server.is_running() && !impl.listener_done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!server.is_running()) throw std::runtime_error("fake service: the server did not start");
}

FakeService::~FakeService() = default;

const Options& FakeService::options() const { return impl_->options; }

std::string FakeService::endpoint() const {
  return std::string(impl_->options.tls ? "https://" : "http://") + kHost + ":" +
         std::to_string(impl_->port);
}

std::string FakeService::ca_bundle_path() const { return impl_->certificate.ca_path; }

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

int FakeService::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

void FakeService::clear() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
  impl_->scripts.clear();
  impl_->defaults.clear();
}

std::string result_body(const std::string& result_json) {
  return R"({"ResponseMetadata":{"RequestId":")" + next_request_id() + R"("},"Result":)" +
         result_json + "}";
}

std::string error_body(const std::string& code, const std::string& message) {
  return R"({"ResponseMetadata":{"RequestId":")" + next_request_id() + R"(","Error":{"Code":)" +
         json_string(code) + R"(,"Message":)" + json_string(message) + "}}}";
}

}  // namespace fake_service
