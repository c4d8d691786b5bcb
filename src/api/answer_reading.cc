#include "api/answer_reading.h"

#include <optional>
#include <string_view>
#include <utility>

#include "api/api_errors.h"
#include "console/console.h"
#include "json/parse.h"

namespace dorv {

namespace {

using zelmorasdkcore::ApiException;

constexpr char kRegisterFailed[] = "镜像注册失败，服务端报告的错误原因为：";
constexpr char kQueryFailed[] = "获取基线失败，服务端报告的错误原因为：";
constexpr char kNoReason[] = "（服务端未给出原因）";

// What a successful answer that is not JSON was: a login page or a proxy's
// page says so in its Content-Type and its first bytes, the start of a cut
// JSON answer in its first bytes.
std::string what_came_instead(std::istream& answer, std::string_view content_type,
                              const zelmorasdkcore::Secrets& secrets) {
  answer.clear();
  answer.seekg(0);
  std::string start(body_start_bytes(secrets), '\0');
  answer.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<std::size_t>(answer.gcount()));
  const bool json_type = content_type.find("json") != std::string_view::npos;
  return std::string(json_type ? "" : "不是服务的 API 应答（如登录页或代理的页面），") +
         (content_type.empty() ? "无 Content-Type"
                               : "Content-Type: " + shown(content_type, secrets)) +
         "，正文开头：" + body_start(start, secrets);
}

// The whole answer of a successful request, which must be a JSON object.
json::Object parse_answer(const std::string& action, std::istream& answer,
                          std::string_view content_type, const zelmorasdkcore::Secrets& secrets) {
  json::Value parsed;
  try {
    parsed = json::parse(answer);
  } catch (const json::ParseError& e) {
    throw Failure(action + " 的应答不是 JSON：" + e.reason() + "（偏移 " +
                  std::to_string(e.position()) + "）；" +
                  what_came_instead(answer, content_type, secrets));
  }
  if (!parsed.is_object()) throw Failure(action + " 的应答不是 JSON 对象");
  return std::move(parsed.as_object());
}

[[noreturn]] void throw_missing(const std::string& action, const std::string& what) {
  throw Failure(action + " 的应答缺少" + what);
}

// Member `name` of `object`, which must be of kind `kind`; otherwise a
// Failure that names what was expected (`described_as`).
const json::Value& member(const std::string& action, const json::Value& object,
                          const std::string& name, json::Value::Kind kind,
                          const std::string& described_as) {
  const json::Value* value = object.is_object() ? object.as_object().find(name) : nullptr;
  if (value == nullptr || value->kind() != kind) throw_missing(action, described_as);
  return *value;
}

// An error body the service did not write in its error envelope.
Failure not_service_error(const ApiException& e, const zelmorasdkcore::Secrets& secrets) {
  return Failure(e.action + " 失败：HTTP " + std::to_string(e.status) +
                 "，应答不是服务的错误格式：" + body_start(e.body, secrets));
}

json::Value parsed_error_body(const ApiException& e, const zelmorasdkcore::Secrets& secrets) {
  std::optional<json::Value> body = parse_error_body(e.body);
  if (!body) throw not_service_error(e, secrets);
  return std::move(*body);
}

// What follows the prefix of a baseline operation's failure line.
std::string failure_reason(const ApiException& e, const json::Value& body,
                           const zelmorasdkcore::Secrets& secrets) {
  const json::Object* error = envelope_error(body);
  if (error == nullptr) throw not_service_error(e, secrets);
  const std::optional<std::string> message = error_message(*error);
  return message ? shown(*message, secrets) : kNoReason;
}

}  // namespace

json::Value result_of(const std::string& action, std::istream& answer,
                      std::string_view content_type, const zelmorasdkcore::Secrets& secrets) {
  json::Object envelope = parse_answer(action, answer, content_type, secrets);
  json::Value* result = envelope.find("Result");
  return result != nullptr ? std::move(*result) : json::Value(json::Object{});
}

std::string ref_value_of(std::istream& answer, std::string_view content_type,
                         const zelmorasdkcore::Secrets& secrets) {
  const json::Value envelope = parse_answer(kQueryAction, answer, content_type, secrets);
  using Kind = json::Value::Kind;
  const json::Value& result = member(kQueryAction, envelope, "Result", Kind::object, "对象 Result");
  const std::span<const json::Value> list =
      member(kQueryAction, result, "RefObjList", Kind::array, "数组 Result.RefObjList").as_array();
  if (list.empty() || !list.front().is_object()) {
    throw_missing(kQueryAction, "对象 Result.RefObjList[0]");
  }
  return std::string(member(kQueryAction, list.front(), "RefValue", Kind::string,
                            "文本 Result.RefObjList[0].RefValue")
                         .as_string());
}

RegistrationOutcome registration_refused(const ApiException& e, const Console& console) {
  // The body is parsed before the status is looked at, so a 409 whose body
  // is not JSON is a failure, not a conflict.
  const json::Value error_body = parsed_error_body(e, console.secrets());
  if (e.status == Conflict::status) return Conflict{e};
  console.end_run(kRegisterFailed + failure_reason(e, error_body, console.secrets()));
}

void query_refused(const ApiException& e, const Console& console) {
  console.end_run(kQueryFailed +
                  failure_reason(e, parsed_error_body(e, console.secrets()), console.secrets()));
}

}  // namespace dorv
