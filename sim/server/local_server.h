// An HTTPS (or HTTP) server on 127.0.0.1 with a certificate made at start,
// each connection served on a thread of its own. Shared by the tests' fake
// service and the local simulator, which differ only in how they answer.
// What a client may send is bounded (request_head.h) and timed: an idle
// kept-alive connection is closed after 5 s, a handshake or a request head
// must arrive within 5 s of its first byte, a whole request within 60 s.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace sim_server {

struct ServerOptions {
  bool tls = true;
  // Host names and addresses the certificate is valid for.
  std::vector<std::string> certificate_names = {"127.0.0.1", "localhost"};
  int port = 0;  // 0 picks a free one
  // Told of each request refused before it reached the handler, with its
  // request line as far as it came, the status and the error code.
  std::function<void(std::string_view request_line, int status, const std::string& code)> refused;
};

// Called on the connection's thread for every request, whatever its method and path;
// connection is the number of the TCP connection that carried it, from 1.
using Handler = std::function<void(const httplib::Request&, httplib::Response&, int connection)>;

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

  // Ends the connection from the given peer port at once, without an answer.
  void shut_connection(int peer_port);

  // Closes the listening socket, so that every later connection is refused;
  // connections already open are served on. May be called from the handler.
  void stop_listening();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim_server
