// Reading the service's error answers, for the baseline operations' lines and
// for the diagnostic of an error that passes up to main.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "zelmorasdkcore/errors.h"
#include "zelmorasdkcore/redaction.h"

namespace dorv {

inline constexpr std::size_t kBodyStartLength = 200;  // characters of a body shown in a diagnostic

// The error body parsed as JSON; nullopt when it is not JSON.
std::optional<json::Value> parse_error_body(std::string_view body);

// ResponseMetadata → Error of an error body; nullptr when the body is not an
// object or lacks either object.
const json::Object* envelope_error(const json::Value& body);

// Message of that Error: its text, or the compact JSON of a Message of any
// other kind (a number, an object); nullopt when absent or null.
std::optional<std::string> error_message(const json::Object& error);

// How many bytes of a body body_start looks at: enough for its characters, a
// secret that starts among them, and the sign that more followed.
std::size_t body_start_bytes(const zelmorasdkcore::Secrets& secrets);

// The first kBodyStartLength characters of a body without the secrets,
// control characters escaped: hidden before the cut, so that a secret across
// it shows no part of itself.
std::string body_start(std::string_view body, const zelmorasdkcore::Secrets& secrets);

// A request that failed, as a pipeline reads it in the report: each optional
// member is absent where the failure had none (no answer: no status, no
// request id; its code is then the cause, such as "timeout").
struct RequestError {
  std::string action;
  std::optional<int> http_status;
  std::optional<std::string> code;  // the service's error Code, or the cause of no answer
  std::optional<std::string> request_id;
  bool retryable = false;  // an answer or cause the client tries again
  int attempts = 0;
};

// The error answer as a RequestError: its Code and RequestId from the
// service's envelope, when the body has them.
RequestError request_error(const zelmorasdkcore::ApiException& error);

// No whole answer as a RequestError: its code names the cause.
RequestError request_error(const zelmorasdkcore::TransportError& error);

// A retry as the progress shows it: the action, the status and the service's
// error Code or the cause of no answer, the pause and the attempt to come:
// "GetWylService 答复 HTTP 503 ServiceUnavailable，0.4 秒后重试（第 2/3 次）".
// The secrets are hidden in the Code alone.
std::string describe_retry(const zelmorasdkcore::RetryNotice& notice,
                           const zelmorasdkcore::Secrets& secrets);

// One line naming the action, the HTTP status, the service's error Code when
// there is one, its Message or the start of the body when it holds no Message,
// and the request id when the answer carries one:
// "GetWylService 失败：HTTP 404 ServiceNotFound：<Message> (RequestId <id>)".
// The answer's parts are shown without the secrets; the line's own words are
// never looked at.
std::string describe_api_exception(const zelmorasdkcore::ApiException& error,
                                   const zelmorasdkcore::Secrets& secrets);

}  // namespace dorv
