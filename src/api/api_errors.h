// Reading the service's error answers, for the baseline operations' lines and
// for the diagnostic of an error that passes up to main.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "zelmorasdkcore/errors.h"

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

// The first kBodyStartLength characters of a body, control characters escaped.
std::string body_start(std::string_view body);

// One line naming the action, the HTTP status, the service's error Code when
// there is one, its Message or the start of the body when it holds no Message,
// and the request id when the answer carries one:
// "GetWylService 失败：HTTP 404 ServiceNotFound：<Message> (RequestId <id>)".
std::string describe_api_exception(const zelmorasdkcore::ApiException& error);

}  // namespace dorv
