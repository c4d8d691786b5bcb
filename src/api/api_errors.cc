/*
 * Turns failed requests, whether refused or left without an answer, into a diagnostic line, a
 * retry line or a RequestError. An error body is parsed first, then envelope_error finds its Error
 * object, and Code, Message and RequestId are looked up separately, so that a missing one leaves
 * the others usable. Pointers and views into the parsed body pass between these steps, so the
 * parsed value must outlive them. The lines pass the service's text through the secrets, while a
 * RequestError carries its Code and RequestId unchanged.
 */
#include "api/api_errors.h"

#include "console/console.h"
#include "json/parse.h"
#include "json/write.h"
#include "text/utf8.h"

namespace dorv {

// Only a ParseError becomes nullopt; any other exception passes up to the caller.
std::optional<json::Value> parse_error_body(std::string_view body) {
  try {
    return json::parse(body);
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
}

const json::Object* envelope_error(const json::Value& body) {
  // Each level is checked to be an object before it is entered, since an error body can be any
  // JSON: [] and {"ResponseMetadata":null} both end in nullptr.
  if (!body.is_object()) return nullptr;
  const json::Value* metadata = body.as_object().find("ResponseMetadata");
  if (metadata == nullptr || !metadata->is_object()) return nullptr;
  const json::Value* error = metadata->as_object().find("Error");
  if (error == nullptr || !error->is_object()) return nullptr;
  return &error->as_object();
}

std::optional<std::string> error_message(const json::Object& error) {
  const json::Value* message = error.find("Message");
  if (message == nullptr || message->is_null()) return std::nullopt;
  // An empty text still counts as a Message here, unlike in text_member; a Message of 7 comes out
  // as "7".
  return message->is_string() ? std::string(message->as_string()) : json::write_compact(*message);
}

std::size_t body_start_bytes(const zelmorasdkcore::Secrets& secrets) {
  // A UTF-8 character takes at most 4 bytes, so with a longest form of 40 bytes this is 200 * 4 +
  // 40 + 1 = 841.
  return kBodyStartLength * 4 + secrets.longest_form() + 1;
}

std::string body_start(std::string_view body, const zelmorasdkcore::Secrets& secrets) {
  if (body.empty()) return "（空应答）";
  // A hit that the cut of what is looked at could split starts past all that
  // can be shown.
  const std::string hidden = secrets.redact(body.substr(0, body_start_bytes(secrets)));
  // The limit counts characters, not bytes, so a text of 201 three-byte characters is cut to 600
  // bytes and no character is split.
  const std::string_view start = text::utf8::prefix(hidden, kBodyStartLength);
  return escape_control(start) + (start.size() < hidden.size() ? "…" : "");
}

namespace {

// The member name of object when it is a text that is not empty.
std::optional<std::string_view> text_member(const json::Object& object, std::string_view name) {
  const json::Value* member = object.find(name);
  // A member of the wrong kind is treated as absent, so a malformed Code or RequestId costs only
  // its own part of the line.
  if (member == nullptr || !member->is_string() || member->as_string().empty()) return std::nullopt;
  return member->as_string();
}

// ResponseMetadata → RequestId of a body, which support asks for.
std::optional<std::string_view> request_id(const json::Value& body) {
  if (!body.is_object()) return std::nullopt;
  const json::Value* metadata = body.as_object().find("ResponseMetadata");
  return metadata != nullptr && metadata->is_object()
             ? text_member(metadata->as_object(), "RequestId")
             : std::nullopt;
}

// These words reach both the retry line and RequestError::code, so changing one changes what a
// reader of the report has to match.
const char* cause_code(zelmorasdkcore::TransportCause cause) {
  using zelmorasdkcore::TransportCause;
  switch (cause) {
    case TransportCause::no_connection:
      return "no-connection";
    case TransportCause::unknown_host:
      return "unknown-host";
    case TransportCause::network:
      return "network";
    case TransportCause::timeout:
      return "timeout";
    case TransportCause::tls:
      return "tls";
    case TransportCause::too_large:
      return "too-large";
    case TransportCause::interrupted:
      return "interrupted";
    case TransportCause::other:
      // Without a default label, a compiler that checks enum switches can point out a cause added
      // later; until it gets a case, it would come out as "transport".
      break;
  }
  return "transport";
}

// Copies the text, because the view points into a parsed body that is local to request_error and
// gone once that returns.
std::optional<std::string> owned(std::optional<std::string_view> text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

RequestError request_error(const zelmorasdkcore::ApiException& error) {
  const std::optional<json::Value> body = parse_error_body(error.body);
  const json::Object* envelope = body ? envelope_error(*body) : nullptr;
  return {.action = error.action,
          .http_status = error.status,
          .code = owned(envelope ? text_member(*envelope, "Code") : std::nullopt),
          .request_id = owned(body ? request_id(*body) : std::nullopt),
          .retryable = error.retryable,
          .attempts = error.attempts};
}

RequestError request_error(const zelmorasdkcore::TransportError& error) {
  return {.action = error.action,
          .http_status = std::nullopt,
          .code = cause_code(error.cause),
          .request_id = std::nullopt,
          .retryable = error.retryable,
          .attempts = error.attempts};
}

std::string describe_retry(const zelmorasdkcore::RetryNotice& notice,
                           const zelmorasdkcore::Secrets& secrets) {
  std::string line = notice.action;
  // Status 0 stands for no answer; only then is cause read, and otherwise the status and body are.
  if (notice.status == 0) {
    line += std::string(" 未得到应答（") + cause_code(notice.cause) + "）";
  } else {
    line += " 答复 HTTP " + std::to_string(notice.status);
    const std::optional<json::Value> body = parse_error_body(notice.body);
    const json::Object* envelope = body ? envelope_error(*body) : nullptr;
    if (const auto code = envelope ? text_member(*envelope, "Code") : std::nullopt) {
      line += " " + shown(*code, secrets);
    }
  }
  // In tenths of a second, whatever the locale's decimal point.
  const long long tenths = (notice.pause.count() + 50) / 100;
  // Integer arithmetic on the rounded value: 149 ms gives 199 / 100 = 1 and "0.1", 150 ms gives 2
  // and "0.2".
  const std::string pause = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  return line + "，" + pause + " 秒后重试（第 " + std::to_string(notice.next_attempt) + "/" +
         std::to_string(notice.max_attempts) + " 次）";
}

std::string describe_api_exception(const zelmorasdkcore::ApiException& error,
                                   const zelmorasdkcore::Secrets& secrets) {
  std::string line = error.action + " 失败：HTTP " + std::to_string(error.status);
  const std::optional<json::Value> body = parse_error_body(error.body);
  const json::Object* envelope = body ? envelope_error(*body) : nullptr;
  if (const std::optional<std::string_view> code =
          envelope ? text_member(*envelope, "Code") : std::nullopt) {
    line += " " + shown(*code, secrets);
  }
  const std::optional<std::string> message = envelope ? error_message(*envelope) : std::nullopt;
  // An envelope without a Message falls back to the raw body even if it had a Code, so the Code
  // can appear twice in the line.
  line += "：" + (message ? shown(*message, secrets) : body_start(error.body, secrets));
  if (const std::optional<std::string_view> id = body ? request_id(*body) : std::nullopt) {
    line += " (RequestId " + shown(*id, secrets) + ")";
  }
  return line;
}

}  // namespace dorv
