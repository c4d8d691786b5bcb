/*
 * Builds the texts that what() returns for a request without a successful answer, and quotes
 * setting values for error messages.
 */
#include "zelmorasdkcore/errors.h"

#include "text/escape.h"

namespace zelmorasdkcore {

// The base class is initialised first, so the message still reads action_ before the member takes
// it by move.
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

std::string quoted(const std::string& value) {
  return "'" + text::escape_ascii_control(value) + "'";
}

}  // namespace zelmorasdkcore
