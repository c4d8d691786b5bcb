// One accepted TCP connection, in plain text or TLS, whose every wait has a
// deadline and can be cut short by the server's stop. Each is used by one
// thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace sim_server {

using Clock = std::chrono::steady_clock;

class Connection {
 public:
  // Takes the socket once made (std::runtime_error, the socket left open, when
  // TLS cannot be set up); tls null for plain text. stop_event: a descriptor
  // that turns readable when the server stops.
  Connection(int socket, SSL_CTX* tls, int stop_event);
  ~Connection();  // closes the socket, with a TLS close first
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The TLS handshake; true at once in plain text.
  bool handshake(Clock::time_point deadline);
  // Waits until data arrives; false at the deadline, at the peer's close or
  // error, or at the server's stop when stoppable.
  bool wait_readable(Clock::time_point deadline, bool stoppable);
  // Up to size bytes, as soon as any arrive: their count; 0 when the peer
  // closed; -1 at the deadline, on an error or (when stoppable) at the stop.
  long read(char* data, std::size_t size, Clock::time_point deadline, bool stoppable);
  // All of them, or false.
  bool write(const char* data, std::size_t size, Clock::time_point deadline);
  // Stops sending, then reads and drops what the peer still sends for a
  // short while, so that the last answer reaches it rather than a reset.
  void linger();

  int socket() const { return socket_; }

 private:
  // Waits for the socket to be readable (or writable); false at the deadline
  // or, when stoppable, at the stop.
  bool wait(bool for_write, Clock::time_point deadline, bool stoppable);
  // One read that does not wait: what read() returns, or none when the
  // socket must first turn readable (writable when for_write comes back set,
  // as TLS may ask).
  std::optional<long> read_tls(char* data, std::size_t size, bool& for_write);
  std::optional<long> read_plain(char* data, std::size_t size);
  // One write that does not wait: the count written, 0 when the socket must
  // first turn writable (readable when for_read comes back set, as TLS may
  // ask), -1 on an error.
  long write_tls(const char* data, std::size_t size, bool& for_read);
  long write_plain(const char* data, std::size_t size);

  int socket_;
  int stop_event_;
  SSL* ssl_ = nullptr;
};

// A context for the server's side of TLS with the certificate and key in
// these PEM files; std::runtime_error when they cannot be used.
std::shared_ptr<SSL_CTX> make_tls_context(const std::string& cert_path,
                                          const std::string& key_path);

}  // namespace sim_server
