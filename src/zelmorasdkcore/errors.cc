#include "zelmorasdkcore/errors.h"

#include <cstdio>

namespace zelmorasdkcore {

ApiException::ApiException(std::string action_, int status_, std::string body_)
    : std::runtime_error(action_ + " was answered with HTTP status " + std::to_string(status_)),
      action(std::move(action_)),
      status(status_),
      body(std::move(body_)) {}

TransportError::TransportError(std::string endpoint_, TransportCause cause_, std::string detail_)
    : std::runtime_error("no answer from " + endpoint_ + ": " + detail_),
      endpoint(std::move(endpoint_)),
      cause(cause_),
      detail(std::move(detail_)) {}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

}  // namespace zelmorasdkcore
