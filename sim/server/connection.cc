/*
 * Runs reads, writes and the TLS handshake over a non-blocking socket, so that a thread sleeps in
 * one place, the poll in wait(). Each operation first tries the socket or OpenSSL and, when told
 * to come back later, waits for the direction asked for and tries again until its deadline. The
 * single-step helpers for TLS and plain text report "not yet" apart from closing and errors, which
 * lets read() and write() share one loop for both kinds. A stop event, polled beside the socket,
 * ends the waits marked stoppable.
 */
#include "sim/server/connection.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace sim_server {
namespace {

constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = std::size_t{4} << 20;

int milliseconds_until(Clock::time_point deadline) {
  // Rounding up turns 0.2 ms left into 1 rather than 0, so poll does not give up before the
  // deadline. A deadline already past gives 0, since poll would take a negative number as no limit
  // at all.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

}  // namespace

Connection::Connection(int socket, SSL_CTX* tls, int stop_event)
    : socket_(socket), stop_event_(stop_event) {
  ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
  if (tls != nullptr) {
    ssl_ = SSL_new(tls);
    // The destructor does not run when a constructor throws, so the SSL object is freed here;
    // SSL_free accepts null.
    if (ssl_ == nullptr || SSL_set_fd(ssl_, socket_) != 1) {
      SSL_free(ssl_);
      throw std::runtime_error("cannot set up TLS for a connection");
    }
  }
}

Connection::~Connection() {
  if (ssl_ != nullptr) {
    // One close_notify, without waiting for the peer's.
    ERR_clear_error();
    SSL_shutdown(ssl_);
    // SSL_set_fd attaches the socket without owning it, so freeing the SSL object leaves the
    // descriptor open for the close below.
    SSL_free(ssl_);
  }
  ::close(socket_);
}

bool Connection::wait(bool for_write, Clock::time_point deadline, bool stoppable) {
  pollfd waits[2] = {{socket_, static_cast<short>(for_write ? POLLOUT : POLLIN), 0},
                     {stop_event_, POLLIN, 0}};
  while (true) {
    // The time left is worked out anew on each pass, so interruptions by signals do not extend the
    // deadline. When stoppable, a stop wins even if the socket is ready too.
    const int ready = ::poll(waits, stoppable ? 2 : 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (stoppable && waits[1].revents != 0)) return false;
    return true;  // readable, writable, or an error that the next call reports
  }
}

bool Connection::handshake(Clock::time_point deadline) {
  while (ssl_ != nullptr) {
    // SSL_get_error also looks at this thread's error queue, so an old entry left there could make
    // a plain "try again" look like a failure.
    ERR_clear_error();
    const int result = SSL_accept(ssl_);
    if (result == 1) return true;
    const int error = SSL_get_error(ssl_, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
    if (!wait(error == SSL_ERROR_WANT_WRITE, deadline, true)) return false;
  }
  return true;
}

bool Connection::wait_readable(Clock::time_point deadline, bool stoppable) {
  // Bytes OpenSSL has already decrypted are invisible to poll; without this check the wait could
  // run out with data at hand.
  if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return true;
  return wait(false, deadline, stoppable);
}

long Connection::read(char* data, std::size_t size, Clock::time_point deadline, bool stoppable) {
  while (true) {
    bool for_write = false;
    // Trying before waiting means data already there is returned even when the deadline has
    // passed.
    const std::optional<long> count =
        ssl_ != nullptr ? read_tls(data, size, for_write) : read_plain(data, size);
    if (count) return *count;
    if (!wait(for_write, deadline, stoppable)) return -1;
  }
}

std::optional<long> Connection::read_tls(char* data, std::size_t size, bool& for_write) {
  ERR_clear_error();
  // SSL_read takes an int, so a larger size is cut to 1 GiB; a short read is allowed anyway.
  const int count = SSL_read(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
  if (count > 0) return count;
  const int error = SSL_get_error(ssl_, count);
  if (error == SSL_ERROR_ZERO_RETURN) return 0;
  if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
    // A peer that closes without a TLS close reads as closed.
    return error == SSL_ERROR_SYSCALL && errno == 0 ? 0 : -1;
  }
  for_write = error == SSL_ERROR_WANT_WRITE;
  return std::nullopt;
}

std::optional<long> Connection::read_plain(char* data, std::size_t size) {
  ssize_t count = 0;
  do {
    count = ::recv(socket_, data, size, 0);
  } while (count < 0 && errno == EINTR);
  if (count >= 0) return count;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
  // An empty result means nothing has arrived yet, which must stay distinct from 0, the peer's
  // close.
  return std::nullopt;
}

// One deadline covers the whole buffer, and the stop does not cut it, so an answer under way can
// finish. If send takes 3000 of 10000 bytes, the next pass offers the remaining 7000. After false,
// part of the data may already have been sent.
bool Connection::write(const char* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    bool for_read = false;
    const long written =
        ssl_ != nullptr ? write_tls(data, size, for_read) : write_plain(data, size);
    if (written < 0) return false;
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
    } else if (!wait(!for_read, deadline, false)) {
      return false;
    }
  }
  return true;
}

long Connection::write_tls(const char* data, std::size_t size, bool& for_read) {
  ERR_clear_error();
  const int count = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
  if (count > 0) return count;
  const int error = SSL_get_error(ssl_, count);
  if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return -1;
  for_read = error == SSL_ERROR_WANT_READ;
  return 0;
}

long Connection::write_plain(const char* data, std::size_t size) {
  // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by default ends the
  // process; with it, send fails and this returns -1.
  const ssize_t written = ::send(socket_, data, size, MSG_NOSIGNAL);
  if (written >= 0) return written;
  return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

void Connection::linger() {
  if (ssl_ != nullptr) {
    ERR_clear_error();
    SSL_shutdown(ssl_);
  }
  ::shutdown(socket_, SHUT_WR);
  const Clock::time_point deadline = Clock::now() + kLingerTime;
  char dropped[16 << 10];
  // Ends at the peer's close, an error, the stop, the time limit or 4 MiB, so a peer that keeps
  // sending cannot hold the thread. The bytes are taken straight from the socket, without
  // decryption, since they are dropped.
  for (std::size_t total = 0; total < kLingerBytes;) {
    if (!wait(false, deadline, true)) return;
    const ssize_t count = ::recv(socket_, dropped, sizeof dropped, 0);
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) return;
    if (count > 0) total += static_cast<std::size_t>(count);
  }
}

std::shared_ptr<SSL_CTX> make_tls_context(const std::string& cert_path,
                                          const std::string& key_path) {
  std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate_chain_file(context.get(), cert_path.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), key_path.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    // Emptied so that these errors do not surface in a later OpenSSL call on this thread.
    ERR_clear_error();
    throw std::runtime_error("the server's certificate cannot be used");
  }
  // A write retried after WANT_WRITE resumes with the same bytes.
  SSL_CTX_set_mode(context.get(), SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return context;
}

}  // namespace sim_server
