// What a request can end with other than a successful answer.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "zelmorasdkcore/redaction.h"

namespace zelmorasdkcore {

// The service answered with a status outside 200..299.
class ApiException : public std::runtime_error {
 public:
  ApiException(std::string action, int status, std::string body);
  std::string action;  // the action of the request, from its resource path
  int status;
  std::string body;  // the answer's body as text
  // An attempt of the request, this one included, may have reached the
  // service: it was sent in full and no whole answer came back, or it was
  // answered 500, 502 or 504. This answer then need not tell what the
  // request did. A caller reads it here; CallReport keeps the same flag.
  bool may_have_reached = false;
  int attempts = 0;        // made of the request, this answer's included
  bool retryable = false;  // the status is one a later attempt can cure
};

// Why no whole answer arrived.
enum class TransportCause {
  no_connection,  // no connection to the host or the proxy
  unknown_host,   // the name of the host or the proxy does not resolve
  network,        // the connection broke off
  timeout,        // the connect or the attempt limit passed
  tls,            // the handshake failed or the server is not trusted
  too_large,      // the answer's body passed the size limit
  interrupted,    // the abort check said so
  other,          // anything else libcurl reports
};

// No whole answer arrived: resolve, connect, TLS, send, receive, size limit.
class TransportError : public std::runtime_error {
 public:
  TransportError(std::string endpoint, TransportCause cause, std::string detail);
  std::string endpoint;
  TransportCause cause;
  std::string detail;  // libcurl's reason, or ours for the size limit and an interrupt
  // As for ApiException: an attempt, the last included, may have reached the
  // service.
  bool may_have_reached = false;
  // The attempts made, and whether the cause is one a later attempt can cure.
  int attempts = 0;
  bool retryable = false;
  std::string action;  // of the request, from its resource path
};

// An attempt failed in a way another attempt can cure, and another follows.
struct RetryNotice {
  std::string action;
  long status = 0;   // of the failed attempt's answer; 0 when none came whole
  std::string body;  // of that answer
  TransportCause cause = TransportCause::other;  // when no answer came
  int next_attempt = 0;
  int max_attempts = 0;
  std::chrono::milliseconds pause{0};  // before the next attempt
};

// libcurl could not be set up for a client: a broken installation.
class TransportSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// call_api was called with arguments the client was not made for: a fault
// of the calling program, reported before anything is sent.
class CallError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A piece of a ConfigurationError's message: the tool's own words, or a
// setting's value, which came from outside (quoted()).
struct MessagePart {
  MessagePart(const char* words) : text(words) {}             // NOLINT(google-explicit-constructor)
  MessagePart(std::string words) : text(std::move(words)) {}  // NOLINT(google-explicit-constructor)
  std::string text;
  bool from_outside = false;
};

// A setting's value as the messages of these errors show it: quoted, control
// bytes escaped, so that a message stays one line.
MessagePart quoted(std::string value);

// A setting (an environment variable, the region, the service, the resource
// path) that cannot be used; reported before any request is sent. what() is
// the whole message as it was composed.
class ConfigurationError : public std::runtime_error {
 public:
  explicit ConfigurationError(std::vector<MessagePart> parts);
  // The message with the secrets hidden in the values it quotes alone,
  // never in its own words.
  std::string message(const Secrets& secrets) const;

 private:
  std::vector<MessagePart> parts_;
};

}  // namespace zelmorasdkcore
