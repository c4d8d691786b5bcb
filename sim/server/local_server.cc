#include "sim/server/local_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "sim/server/certificate.h"
#include "sim/server/connection.h"
#include "sim/server/request_head.h"

namespace sim_server {
namespace {

constexpr const char* kHost = "127.0.0.1";
// Connections served at once, each on a thread of its own, so that a client
// that keeps its connection through its pauses holds no one else up. Past
// it, new connections wait to be accepted.
constexpr std::size_t kMaxConnections = 1024;
// Far more requests than any client sends on one connection, so that the
// server never closes a connection the client means to reuse.
constexpr std::size_t kKeepAliveMaxCount = 100000;
// How long a kept-alive connection may stay idle before the server closes it;
// longer than any pause a client makes between its requests.
constexpr auto kKeepAliveTimeout = std::chrono::seconds(5);
// From a connection's first byte, or a request's, to the end of its TLS
// handshake or of its head: a client that sends them slowly is cut.
constexpr auto kHeadTimeout = std::chrono::seconds(5);
// The longest wait for each piece of a body, and for an answer to drain.
constexpr auto kReadTimeout = std::chrono::seconds(5);
// From a request's first byte to the last of its body, as long as the client's
// own bound on an attempt.
constexpr auto kRequestTimeout = std::chrono::seconds(60);
constexpr auto kWriteTimeout = std::chrono::seconds(5);
// A body sent in chunks carries its framing beside its bytes.
constexpr std::uint64_t kChunkFramingAllowance = std::uint64_t{1} << 20;

// What the handler running on this connection's thread needs to know of it.
thread_local int current_connection = 0;
thread_local bool close_after_answer = false;

// A TLS peer that goes away makes OpenSSL's write raise SIGPIPE, which would
// end the process; server threads take the error code instead. Threads
// inherit the mask, so blocking it in the accepting thread covers them all.
void block_sigpipe() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int peer_port_of(int socket) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return -1;
  return ntohs(peer.sin_port);
}

// httplib's reading and routing of one request, over a connection of ours.
class RequestParser : public httplib::Server {
 public:
  // httplib streams an answer only while it believes its own listening
  // socket open; ours stands in for it.
  void listening_on(int socket) { svr_sock_ = socket; }
  bool serve(httplib::Stream& stream, bool close_connection, bool& connection_closed) {
    return process_request(stream, close_connection, connection_closed, nullptr);
  }
};

// One request's bytes for httplib: the head already received (and whatever
// came after it), then the connection, the body bounded in size and time.
class RequestStream : public httplib::Stream {
 public:
  RequestStream(Connection& connection, std::string& received, Clock::time_point started)
      : connection_(connection), received_(received), deadline_(started + kRequestTimeout) {}

  bool body_too_large() const { return body_too_large_; }
  // The bytes after this request that came with its head.
  std::string rest() const { return received_.substr(std::min(offset_, received_.size())); }

  bool is_readable() const override {
    return offset_ < received_.size() ||
           connection_.wait_readable(Clock::now() + kReadTimeout, false);
  }
  bool is_writable() const override { return true; }

  ssize_t read(char* data, std::size_t size) override {
    if (offset_ < received_.size()) {
      const std::size_t count = std::min(size, received_.size() - offset_);
      std::memcpy(data, received_.data() + offset_, count);
      offset_ += count;
      return static_cast<ssize_t>(count);
    }
    if (body_read_ >= kBodyLimit + kChunkFramingAllowance) {
      body_too_large_ = true;
      return -1;
    }
    const long count =
        connection_.read(data, size, std::min(Clock::now() + kReadTimeout, deadline_), false);
    if (count > 0) body_read_ += static_cast<std::uint64_t>(count);
    return count;
  }

  ssize_t write(const char* data, std::size_t size) override {
    // Once the body is known to be too large, the answer is ours, not httplib's.
    if (body_too_large_) return static_cast<ssize_t>(size);
    return connection_.write(data, size, Clock::now() + kWriteTimeout) ? static_cast<ssize_t>(size)
                                                                       : -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = kHost;
    port = peer_port_of(connection_.socket());
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(connection_.socket(), reinterpret_cast<sockaddr*>(&local), &length);
    ip = kHost;
    port = ntohs(local.sin_port);
  }
  int socket() const override { return connection_.socket(); }

 private:
  Connection& connection_;
  std::string& received_;
  Clock::time_point deadline_;
  std::size_t offset_ = 0;
  std::uint64_t body_read_ = 0;
  bool body_too_large_ = false;
};

}  // namespace

struct LocalServer::Impl {
  bool tls = true;
  CertificateFiles certificate;
  std::shared_ptr<SSL_CTX> tls_context;
  RequestParser parser;
  decltype(ServerOptions::refused) refused;
  int listener = -1;
  int port = 0;
  // Readable once the server stops (stop_event) or stops listening (listener_event).
  int stop_event = -1;
  int listener_event = -1;
  std::thread acceptor;
  std::mutex stop_mutex;
  std::atomic<bool> listening{true};
  std::atomic<bool> stopping{false};
  std::atomic<int> connections{0};

  std::mutex mutex;
  std::condition_variable connection_ended;
  struct Served {
    std::thread thread;
    int socket = -1;
    bool done = false;
  };
  std::list<Served> served;  // under mutex

  ~Impl() {
    for (int descriptor : {listener, stop_event, listener_event}) {
      if (descriptor >= 0) ::close(descriptor);
    }
    remove_certificate(certificate);
  }

  static void signal(int event) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(event, &one, sizeof one);
  }

  void accept_loop();
  void serve(int socket, int number, std::list<Served>::iterator self);
  void serve_requests(Connection& connection);
  void refuse(Connection& connection, const std::string& received, const HeadScan& refusal);
};

void LocalServer::Impl::accept_loop() {
  block_sigpipe();
  pollfd waits[2] = {{listener, POLLIN, 0}, {listener_event, POLLIN, 0}};
  while (listening) {
    {
      // Finished threads are joined here, and no more are served than the bound.
      std::unique_lock lock(mutex);
      served.remove_if([](Served& entry) {
        if (!entry.done) return false;
        entry.thread.join();
        return true;
      });
      connection_ended.wait(lock, [&] { return served.size() < kMaxConnections || !listening; });
    }
    waits[0].revents = waits[1].revents = 0;
    if (::poll(waits, 2, -1) < 0 || waits[1].revents != 0 || !listening) continue;
    const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      // Out of descriptors: the next try comes when one may be free again.
      if (errno == EMFILE || errno == ENFILE)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // An answer goes out at once: held back for the client's delayed
    // acknowledgement of the session tickets, it would wait some 40 ms.
    int yes = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const int number = ++connections;
    std::lock_guard lock(mutex);
    try {
      served.emplace_back();
      auto self = std::prev(served.end());
      self->socket = socket;
      try {
        self->thread = std::thread([this, socket, number, self] { serve(socket, number, self); });
      } catch (...) {
        served.erase(self);
        throw;
      }
    } catch (const std::exception&) {
      // No memory or thread to spare: the client sees its connection close.
      ::close(socket);
    }
  }
}

void LocalServer::Impl::serve(int socket, int number, std::list<Served>::iterator self) {
  current_connection = number;
  // The socket is forgotten by shut_connection before it is closed, so that
  // a descriptor used anew is never shut.
  auto forget = [&] {
    std::lock_guard lock(mutex);
    self->socket = -1;
  };
  std::optional<Connection> connection;
  try {
    connection.emplace(socket, tls_context.get(), stop_event);
  } catch (const std::exception&) {
    forget();
    ::close(socket);
  }
  if (connection) {
    try {
      if (connection->handshake(Clock::now() + kHeadTimeout)) serve_requests(*connection);
    } catch (const std::exception&) {
      // Out of memory: this connection ends, the server serves on.
    }
    forget();
    connection.reset();
  }
  std::lock_guard lock(mutex);
  self->done = true;
  connection_ended.notify_all();
}

void LocalServer::Impl::serve_requests(Connection& connection) {
  std::string received;
  while (!stopping) {
    if (received.empty() && !connection.wait_readable(Clock::now() + kKeepAliveTimeout, true)) {
      return;
    }
    const Clock::time_point started = Clock::now();
    HeadScanner scanner;
    HeadScan head = scanner.scan(received);
    while (head.state == HeadScan::State::incomplete) {
      char piece[16 << 10];
      const long count = connection.read(piece, sizeof piece, started + kHeadTimeout, true);
      if (count <= 0) return;  // closed, cut off after the head time-out, or stopped
      received.append(piece, static_cast<std::size_t>(count));
      head = scanner.scan(received);
    }
    if (head.state == HeadScan::State::refused) return refuse(connection, received, head);

    RequestStream stream(connection, received, started);
    close_after_answer = false;
    bool connection_closed = false;
    const bool answered = parser.serve(stream, stopping, connection_closed);
    if (stream.body_too_large()) return refuse(connection, received, body_too_large());
    if (!answered || connection_closed || close_after_answer) return;
    received = stream.rest();
  }
}

void LocalServer::Impl::refuse(Connection& connection, const std::string& received,
                               const HeadScan& refusal) {
  const std::string answer = refusal_answer(refusal);
  if (refused) refused(received.substr(0, received.find('\n')), refusal.status, refusal.code);
  if (connection.write(answer.data(), answer.size(), Clock::now() + kWriteTimeout)) {
    connection.linger();
  }
}

LocalServer::LocalServer(const ServerOptions& options, Handler handler)
    : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.tls = options.tls;
  impl.refused = options.refused;
  if (options.tls) {
    impl.certificate = make_certificate(options.certificate_names);
    impl.tls_context = make_tls_context(impl.certificate.cert_path, impl.certificate.key_path);
  }
  impl.stop_event = ::eventfd(0, EFD_CLOEXEC);
  impl.listener_event = ::eventfd(0, EFD_CLOEXEC);
  if (impl.stop_event < 0 || impl.listener_event < 0) {
    throw std::runtime_error(std::string("the server cannot be set up: ") + std::strerror(errno));
  }

  httplib::Server& parser = impl.parser;
  // The Keep-Alive header of every answer tells the client these.
  parser.set_keep_alive_timeout(kKeepAliveTimeout.count());
  parser.set_keep_alive_max_count(kKeepAliveMaxCount);
  parser.set_payload_max_length(kBodyLimit);
  auto serve = [handler = std::move(handler)](const httplib::Request& request,
                                              httplib::Response& response) {
    handler(request, response, current_connection);
    close_after_answer = response.get_header_value("Connection") == "close";
  };
  const std::string any_path = ".*";
  parser.Get(any_path, serve)
      .Post(any_path, serve)
      .Put(any_path, serve)
      .Patch(any_path, serve)
      .Delete(any_path, serve)
      .Options(any_path, serve);

  impl.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Without SO_REUSEPORT, a second server on a port in use fails instead of
  // sharing it silently.
  int yes = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(options.port));
  ::inet_pton(AF_INET, kHost, &address.sin_addr);
  socklen_t size = sizeof address;
  if (impl.listener < 0 ||
      ::setsockopt(impl.listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      ::bind(impl.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl.listener, SOMAXCONN) != 0 ||
      ::getsockname(impl.listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error(std::string("cannot listen on ") + kHost +
                             (options.port == 0 ? "" : ":" + std::to_string(options.port)) + ": " +
                             std::strerror(errno));
  }
  impl.port = ntohs(address.sin_port);
  impl.parser.listening_on(impl.listener);
  impl.acceptor = std::thread([&impl] { impl.accept_loop(); });
}

LocalServer::~LocalServer() { stop(); }

void LocalServer::stop() {
  std::lock_guard lock(impl_->stop_mutex);
  if (!impl_->acceptor.joinable()) return;
  stop_listening();
  impl_->acceptor.join();
  // Idle connections end at once; requests in progress are answered first.
  impl_->stopping = true;
  Impl::signal(impl_->stop_event);
  std::unique_lock served_lock(impl_->mutex);
  impl_->connection_ended.wait(served_lock, [this] {
    return std::all_of(impl_->served.begin(), impl_->served.end(),
                       [](const Impl::Served& entry) { return entry.done; });
  });
  for (Impl::Served& entry : impl_->served) entry.thread.join();
  impl_->served.clear();
}

std::string LocalServer::endpoint() const {
  return std::string(impl_->tls ? "https://" : "http://") + kHost + ":" +
         std::to_string(impl_->port);
}

std::string LocalServer::ca_bundle_path() const { return impl_->certificate.ca_path; }

int LocalServer::connections() const { return impl_->connections; }

void LocalServer::shut_connection(int peer_port) {
  std::lock_guard lock(impl_->mutex);
  for (const Impl::Served& entry : impl_->served) {
    if (entry.socket >= 0 && peer_port_of(entry.socket) == peer_port) {
      // shutdown rather than close: the connection's thread still owns the
      // descriptor; the peer sees the connection end at once.
      ::shutdown(entry.socket, SHUT_RDWR);
    }
  }
}

void LocalServer::stop_listening() {
  if (!impl_->listening.exchange(false)) return;
  // A listening socket shut down refuses every later connection at once.
  ::shutdown(impl_->listener, SHUT_RDWR);
  Impl::signal(impl_->listener_event);
  std::lock_guard lock(impl_->mutex);
  impl_->connection_ended.notify_all();
}

}  // namespace sim_server
