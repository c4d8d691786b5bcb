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
};

// No whole answer arrived: resolve, connect, TLS, send, receive, size limit.
class TransportError : public std::runtime_error {
 public:
  TransportError(std::string endpoint, std::string cause);
  std::string endpoint;
  std::string cause;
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
