// What a request can end with other than a successful answer.
#pragma once

#include <stdexcept>
#include <string>

namespace zelmorasdkcore {

// The service answered with a status outside 200..299.
class ApiException : public std::runtime_error {
 public:
  ApiException(std::string action, int status, std::string body);
  std::string action;  // the action of the request, from its resource path
  int status;
  std::string body;  // the answer's body as text
  // An attempt of the request, this one included, may have reached the
  // service (see CallReport), so this answer need not tell what the request
  // did.
  bool may_have_reached = false;
};

// Why no whole answer arrived.
enum class TransportCause {
  network,      // no name, no connection, or the connection broke off
  timeout,      // the connect or the attempt limit passed
  tls,          // the handshake failed or the server is not trusted
  too_large,    // the answer's body passed the size limit
  interrupted,  // the abort check said so
  other,        // anything else libcurl reports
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

// A setting (an environment variable, the region, the service, the resource
// path) that cannot be used; reported before any request is sent.
class ConfigurationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A setting's value as the messages of these errors show it: quoted, control
// bytes escaped, so that a message stays one line.
std::string quoted(const std::string& text);

}  // namespace zelmorasdkcore
