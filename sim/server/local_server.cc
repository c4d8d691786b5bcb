#include "sim/server/local_server.h"

#include <arpa/inet.h>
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
#include <boost/beast/http.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "sim/server/certificate.h"
#include "sim/server/connection.h"
#include "sim/server/request_head.h"

namespace sim_server {
namespace {

namespace http = boost::beast::http;
using Message = http::request<http::string_body>;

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
// The longest wait for each piece of a body.
constexpr auto kReadTimeout = std::chrono::seconds(5);
// From a request's first byte to the last of its body, as long as the client's
// own bound on an attempt.
constexpr auto kRequestTimeout = std::chrono::seconds(60);
constexpr auto kWriteTimeout = std::chrono::seconds(5);
// What one read of a body takes at most.
constexpr std::size_t kPieceSize = 64 << 10;

// A TLS peer that goes away makes OpenSSL's write raise SIGPIPE, which would
// end the process; server threads take the error code instead. Threads
// inherit the mask, so blocking it in the accepting thread covers them all.
void block_sigpipe() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// The bytes of request bodies that the connections hold at once.
class BodyBudget {
 public:
  explicit BodyBudget(std::uint64_t limit) : left_(limit) {}
  bool take(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }
  void give_back(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    left_ += bytes;
  }

 private:
  std::mutex mutex_;
  std::uint64_t left_;
};

// A share of the budget, given back when the request is done with.
class BodyShare {
 public:
  BodyShare(BodyBudget& budget, std::uint64_t bytes)
      : budget_(budget), bytes_(budget.take(bytes) ? bytes : 0), granted_(bytes_ == bytes) {}
  ~BodyShare() { budget_.give_back(bytes_); }
  BodyShare(const BodyShare&) = delete;
  BodyShare& operator=(const BodyShare&) = delete;
  bool granted() const { return granted_; }

 private:
  BodyBudget& budget_;
  std::uint64_t bytes_;
  bool granted_;
};

std::vector<std::pair<std::string, std::string>> fields_of(const Message& message) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& field : message) {
    fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return fields;
}

// The status line and headers of an answer whose body is body_length bytes,
// written here rather than by the parser's library, which caps a header at
// 64 KiB: a stand-in may send a larger one to try the client's own bound.
std::string answer_head(const Reply& reply, std::uint64_t body_length, bool close) {
  const auto status = static_cast<unsigned>(reply.status);
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                     std::string(http::obsolete_reason(http::int_to_status(status))) + "\r\n";
  for (const auto& [name, value] : reply.headers)
    head.append(name).append(": ").append(value).append("\r\n");
  head += "Content-Length: " + std::to_string(body_length) + "\r\n";
  // The client learns how long an idle connection is kept.
  head += close ? std::string("Connection: close\r\n")
                : "Keep-Alive: timeout=" + std::to_string(kKeepAliveTimeout.count()) +
                      ", max=" + std::to_string(kKeepAliveMaxCount) + "\r\n";
  return head + "\r\n";
}

}  // namespace

struct LocalServer::Impl {
  bool tls = true;
  CertificateFiles certificate;
  std::shared_ptr<SSL_CTX> tls_context;
  Handler handler;
  decltype(ServerOptions::refused) refused;
  std::unique_ptr<BodyBudget> bodies;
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
    bool done = false;
  };
  std::list<Served> served;  // under mutex
  std::size_t open = 0;      // entries of served not done, under mutex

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

  // Joins the threads of the connections that ended; under mutex.
  void join_ended() {
    served.remove_if([](Served& entry) {
      if (!entry.done) return false;
      entry.thread.join();
      return true;
    });
  }

  void accept_loop();
  void serve(int socket, int number, std::list<Served>::iterator self);
  void serve_requests(Connection& connection, int number);
  // The request whose head `received` starts with, its body read, or the
  // refusal it gets; none when the connection ended first. What came after it
  // stays in received. The body's share of the budget is taken into share.
  std::optional<Message> read_request(Connection& connection, std::string& received,
                                      Clock::time_point started, std::optional<BodyShare>& share,
                                      HeadScan& refusal);
  // Writes the answer; false when the connection is to end after it.
  bool answer(Connection& connection, const Reply& reply, bool close);
  void refuse(Connection& connection, std::string_view request_line, const HeadScan& refusal);
};

void LocalServer::Impl::accept_loop() {
  block_sigpipe();
  pollfd waits[2] = {{listener, POLLIN, 0}, {listener_event, POLLIN, 0}};
  while (listening) {
    {
      // No more are served at once than the bound; a connection that ends
      // makes room at once.
      std::unique_lock lock(mutex);
      connection_ended.wait(lock, [&] { return open < kMaxConnections || !listening; });
      join_ended();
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
      try {
        self->thread = std::thread([this, socket, number, self] { serve(socket, number, self); });
        ++open;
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
  std::optional<Connection> connection;
  try {
    connection.emplace(socket, tls_context.get(), stop_event);
  } catch (const std::exception&) {
    ::close(socket);
  }
  if (connection) {
    try {
      if (connection->handshake(Clock::now() + kHeadTimeout)) serve_requests(*connection, number);
    } catch (const std::exception&) {
      // Out of memory: this connection ends, the server serves on.
    }
    connection.reset();
  }
  std::lock_guard lock(mutex);
  self->done = true;
  --open;
  connection_ended.notify_all();
}

void LocalServer::Impl::serve_requests(Connection& connection, int number) {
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
    const std::string request_line = received.substr(0, received.find_first_of("\r\n"));
    if (head.state == HeadScan::State::refused) return refuse(connection, request_line, head);

    HeadScan refusal;
    std::optional<BodyShare> share;  // held until the handler is done with the body
    std::optional<Message> message = read_request(connection, received, started, share, refusal);
    if (refusal.state == HeadScan::State::refused) {
      return refuse(connection, request_line, refusal);
    }
    if (!message) return;
    const bool close = !message->keep_alive();
    Reply reply;
    {
      const RecordedRequest request =
          record_request(std::string(message->method_string()), std::string(message->target()),
                         fields_of(*message), std::move(message->body()), number);
      message.reset();
      handler(request, reply);
    }
    share.reset();
    if (!answer(connection, reply, close || reply.close || stopping)) return;
  }
}

std::optional<Message> LocalServer::Impl::read_request(Connection& connection,
                                                       std::string& received,
                                                       Clock::time_point started,
                                                       std::optional<BodyShare>& share,
                                                       HeadScan& refusal) {
  http::request_parser<http::string_body> parser;
  // The scanner has bounded the head already, and the body's limit is ours.
  parser.header_limit(std::numeric_limits<std::uint32_t>::max());
  parser.body_limit(kBodyLimit);
  boost::beast::error_code error;
  received.erase(0, parser.put(boost::asio::buffer(received), error));
  if (error) {
    refusal = malformed_request(error.message());
    return std::nullopt;
  }
  // The body's share is taken before a byte of it is held: all of an announced
  // length, as much as the limit lets a chunked body grow.
  share.emplace(*bodies, parser.is_done() ? 0 : parser.content_length().value_or(kBodyLimit));
  if (!share->granted()) {
    refusal = bodies_held_at_limit();
    return std::nullopt;
  }
  // A client that waits to be told to send its body is told at once.
  if (!parser.is_done() &&
      boost::beast::iequals(parser.get()[http::field::expect], "100-continue")) {
    constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    if (!connection.write(kContinue.data(), kContinue.size(), Clock::now() + kWriteTimeout)) {
      return std::nullopt;
    }
  }
  parser.eager(true);
  while (!parser.is_done()) {
    std::size_t used = 0;
    if (!received.empty()) {
      used = parser.put(boost::asio::buffer(received), error);
      received.erase(0, used);
      if (error == http::error::need_more) {
        error = {};
        used = 0;
      } else if (error == http::error::body_limit) {
        refusal = body_too_large();
        return std::nullopt;
      } else if (error) {
        refusal = malformed_request(error.message());
        return std::nullopt;
      }
    }
    if (parser.is_done() || (used > 0 && !received.empty())) continue;
    char piece[kPieceSize];
    const long count =
        connection.read(piece, sizeof piece,
                        std::min(Clock::now() + kReadTimeout, started + kRequestTimeout), false);
    if (count <= 0) return std::nullopt;  // closed, or too slow
    received.append(piece, static_cast<std::size_t>(count));
  }
  return parser.release();
}

bool LocalServer::Impl::answer(Connection& connection, const Reply& reply, bool close) {
  if (reply.drop) return false;
  const bool streamed = reply.streamed_length > 0;
  const std::string head =
      answer_head(reply, streamed ? reply.streamed_length : reply.body.size(), close);
  const auto deadline = [] { return Clock::now() + kWriteTimeout; };
  if (!connection.write(head.data(), head.size(), deadline())) return false;
  if (!streamed) {
    const std::size_t length = std::min(reply.body.size(), reply.cut_after.value_or(SIZE_MAX));
    return connection.write(reply.body.data(), length, deadline()) && !reply.cut_after && !close;
  }
  for (std::uint64_t left = reply.streamed_length; left > 0 && !stopping;) {
    const std::string_view piece = reply.next_piece();
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), left));
    if (size == 0 || !connection.write(piece.data(), size, deadline())) return false;
    left -= size;
  }
  return !stopping && !close;
}

void LocalServer::Impl::refuse(Connection& connection, std::string_view request_line,
                               const HeadScan& refusal) {
  Reply reply;
  reply.status = refusal.status;
  reply.headers.emplace_back("Content-Type", "application/json");
  reply.body = refusal_body(refusal);
  const std::string answer = answer_head(reply, reply.body.size(), true) + reply.body;
  if (refused) refused(request_line, refusal.status, refusal.code);
  if (connection.write(answer.data(), answer.size(), Clock::now() + kWriteTimeout)) {
    connection.linger();
  }
}

LocalServer::LocalServer(const ServerOptions& options, Handler handler)
    : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.tls = options.tls;
  impl.handler = std::move(handler);
  impl.refused = options.refused;
  impl.bodies = std::make_unique<BodyBudget>(options.bodies_held_limit);
  if (options.tls) {
    impl.certificate = make_certificate(options.certificate_names);
    impl.tls_context = make_tls_context(impl.certificate.cert_path, impl.certificate.key_path);
  }
  impl.stop_event = ::eventfd(0, EFD_CLOEXEC);
  impl.listener_event = ::eventfd(0, EFD_CLOEXEC);
  if (impl.stop_event < 0 || impl.listener_event < 0) {
    throw std::runtime_error(std::string("the server cannot be set up: ") + std::strerror(errno));
  }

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
  impl_->connection_ended.wait(served_lock, [this] { return impl_->open == 0; });
  impl_->join_ended();
}

std::string LocalServer::endpoint() const {
  return std::string(impl_->tls ? "https://" : "http://") + kHost + ":" +
         std::to_string(impl_->port);
}

std::string LocalServer::ca_bundle_path() const { return impl_->certificate.ca_path; }

int LocalServer::connections() const { return impl_->connections; }

void LocalServer::stop_listening() {
  if (!impl_->listening.exchange(false)) return;
  // A listening socket shut down refuses every later connection at once.
  ::shutdown(impl_->listener, SHUT_RDWR);
  Impl::signal(impl_->listener_event);
  std::lock_guard lock(impl_->mutex);
  impl_->connection_ended.notify_all();
}

}  // namespace sim_server
