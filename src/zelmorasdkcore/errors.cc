/*
 * Composes the exceptions' messages. ConfigurationError keeps its parts after what() is built, so
 * message() can compose the text again with secrets hidden. Both use joined(), which quotes and
 * escapes only the parts that quoted() marked.
 */
#include "zelmorasdkcore/errors.h"

#include "text/escape.h"

namespace zelmorasdkcore {

// The base is initialized before the members, so the message reads action_ before it is moved
// from.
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

MessagePart quoted(std::string value) {
  MessagePart part(std::move(value));
  part.from_outside = true;
  return part;
}

namespace {

std::string joined(const std::vector<MessagePart>& parts, const Secrets* secrets) {
  std::string message;
  for (const MessagePart& part : parts) {
    if (!part.from_outside) {
      message += part.text;
      continue;
    }
    // Redaction comes before escaping, while the value still has its original bytes.
    message +=
        "'" +
        text::escape_ascii_control(secrets != nullptr ? secrets->redact(part.text) : part.text) +
        "'";
  }
  return message;
}

}  // namespace

ConfigurationError::ConfigurationError(std::vector<MessagePart> parts)
    : std::runtime_error(joined(parts, nullptr)), parts_(std::move(parts)) {}

std::string ConfigurationError::message(const Secrets& secrets) const {
  return joined(parts_, &secrets);
}

}  // namespace zelmorasdkcore
