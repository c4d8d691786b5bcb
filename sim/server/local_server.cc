#include "sim/server/local_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "sim/server/certificate.h"

namespace sim_server {
namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr size_t kThreads = 8;
// Far more requests than any client sends on one connection, so that the
// server never closes a connection the client means to reuse.
constexpr size_t kKeepAliveMaxCount = 100000;

// The number of the connection the current server thread is serving.
thread_local int current_connection = 0;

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
// end the process; server threads take the error code instead. Threads
// inherit the mask, so blocking it in the listening thread covers the pool.
void block_sigpipe() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace

struct LocalServer::Impl {
  bool tls = true;
  CertificateFiles certificate;
  std::unique_ptr<httplib::Server> server;
  int port = 0;
  std::thread listener;
  std::atomic<bool> listener_done{false};
  std::mutex stop_mutex;
  // Whoever turns it false stops httplib's accept loop, once.
  std::atomic<bool> listening{true};
  std::atomic<int> connections{0};

  ~Impl() { remove_certificate(certificate); }
};

LocalServer::LocalServer(const ServerOptions& options, Handler handler)
    : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.tls = options.tls;
  if (options.tls) {
    impl.certificate = make_certificate(options.certificate_names);
    impl.server = std::make_unique<httplib::SSLServer>(impl.certificate.cert_path.c_str(),
                                                       impl.certificate.key_path.c_str());
  } else {
    impl.server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *impl.server;
  if (!server.is_valid()) throw std::runtime_error("the server cannot be set up");
  server.set_keep_alive_max_count(kKeepAliveMaxCount);
  // An answer goes out at once: held back for the client's delayed
  // acknowledgement of the session tickets, it would wait some 40 ms.
  server.set_tcp_nodelay(true);
  // httplib's default adds SO_REUSEPORT, with which a second server on a
  // port in use would share it silently instead of failing.
  server.set_socket_options([](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.new_task_queue = [&impl] {
    return new CountingQueue([&impl] { return ++impl.connections; });
  };
  auto serve = [handler = std::move(handler)](const httplib::Request& request,
                                              httplib::Response& response) {
    handler(request, response, current_connection);
  };
  const std::string any_path = ".*";
  server.Get(any_path, serve)
      .Post(any_path, serve)
      .Put(any_path, serve)
      .Patch(any_path, serve)
      .Delete(any_path, serve)
      .Options(any_path, serve);

  const bool bound = options.port == 0 ? (impl.port = server.bind_to_any_port(kHost)) > 0
                                       : server.bind_to_port(kHost, options.port);
  if (!bound) {
    throw std::runtime_error(std::string("cannot listen on ") + kHost +
                             (options.port == 0 ? "" : ":" + std::to_string(options.port)) + ": " +
                             std::strerror(errno));
  }
  if (options.port != 0) impl.port = options.port;
  impl.listener = std::thread([&impl] {
    block_sigpipe();
    impl.server->listen_after_bind();
    impl.listener_done = true;
  });
  // The socket already listens; stop() only takes effect once the accept loop runs.
  while (!server.is_running() && !impl.listener_done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!server.is_running()) {
    impl.listener.join();
    throw std::runtime_error("the server did not start");
  }
}

LocalServer::~LocalServer() { stop(); }

void LocalServer::stop() {
  std::lock_guard lock(impl_->stop_mutex);
  if (!impl_->listener.joinable()) return;
  stop_listening();
  // Idle keep-alive connections would hold their threads for seconds.
  shut_connections(impl_->port, -1);
  impl_->listener.join();
}

std::string LocalServer::endpoint() const {
  return std::string(impl_->tls ? "https://" : "http://") + kHost + ":" +
         std::to_string(impl_->port);
}

std::string LocalServer::ca_bundle_path() const { return impl_->certificate.ca_path; }

int LocalServer::connections() const { return impl_->connections; }

void LocalServer::shut_connection(int peer_port) { shut_connections(impl_->port, peer_port); }

void LocalServer::stop_listening() {
  if (impl_->listening.exchange(false)) impl_->server->stop();
}

}  // namespace sim_server
