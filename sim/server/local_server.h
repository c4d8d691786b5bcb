// An HTTPS (or HTTP) server on 127.0.0.1 with a certificate made at start,
// each connection served on a thread of its own. Shared by the tests' fake
// service and the local simulator, which differ only in how they answer.
// What a client may send is bounded (request_head.h) and timed: an idle
// kept-alive connection is closed after 5 s, a handshake or a request head
// must arrive within 5 s of its first byte, a whole request within 60 s.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/server/recorded_request.h"

namespace sim_server {

struct ServerOptions {
  bool tls = true;
  // Host names and addresses the certificate is valid for.
  std::vector<std::string> certificate_names = {"127.0.0.1", "localhost"};
  int port = 0;  // 0 picks a free one
  // The bodies of the requests in progress, together; a request whose body
  // would pass it is answered 503 without its body being read.
  std::uint64_t bodies_held_limit = std::uint64_t{256} << 20;
  // Told of each request refused before it reached the handler, with its
  // request line as far as it came, the status and the error code.
  std::function<void(std::string_view request_line, int status, const std::string& code)> refused;
};

// What the handler answers. The server writes Content-Length and Connection.
struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When not 0, the body is this many bytes instead, made while they are sent
  // from the pieces `next_piece` gives (the last one cut to fit), so that a
  // large answer costs no memory.
  std::uint64_t streamed_length = 0;
  std::function<std::string_view()> next_piece;
  // Sent with "Connection: close"; the connection ends after it.
  bool close = false;
  // Faults of the connection, for a stand-in that plays them: no answer at
  // all, or only the first cut_after bytes of the body (announced whole),
  // then the connection ends.
  bool drop = false;
  std::optional<std::size_t> cut_after;
};

// Called on the connection's thread for every request, whatever its method and path.
using Handler = std::function<void(const RecordedRequest&, Reply&)>;

class LocalServer {
 public:
  // Listens when it returns; std::runtime_error when it cannot.
  LocalServer(const ServerOptions& options, Handler handler);
  ~LocalServer();  // stops, then removes the certificate files
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Waits for the requests in progress and ends idle keep-alive connections,
  // so that it returns at once. The handler is not called afterwards.
  void stop();

  std::string endpoint() const;        // "https://127.0.0.1:PORT" ("http://..." without TLS)
  std::string ca_bundle_path() const;  // PEM of the CA that signed the certificate; "" without TLS
  int connections() const;             // TCP connections accepted

  // Closes the listening socket, so that every later connection is refused;
  // connections already open are served on. May be called from the handler.
  void stop_listening();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim_server
