#include "api/dorv_api.h"

#include <cstdlib>
#include <thread>
#include <utility>

#include "api/api_errors.h"
#include "api/console.h"
#include "api/utf8.h"
#include "json/parse.h"

namespace dorv {

namespace {

using zelmorasdkcore::ApiException;

constexpr char kRegisterAction[] = "AddTovMyBaseline";
constexpr char kQueryAction[] = "GetTovMyBaseline";
constexpr char kDeleteAction[] = "DeleteTovMyBaseline";

constexpr std::size_t kBaselineValueLength = 64;
constexpr char kBaselineFailedValue[] = "status=failed";

constexpr char kRegistering[] = "镜像基线注册中...";
constexpr char kRegisterFailed[] = "镜像注册失败，服务端报告的错误原因为：";
constexpr char kQueryFailed[] = "获取基线失败，服务端报告的错误原因为：";
constexpr char kBaselineFailed[] = "镜像基线注册失败!请检查镜像地址是否正确";
constexpr char kDeleteFailed[] = "基线管理服务请求失败!请联系oncall处理";
constexpr char kNoReason[] = "（服务端未给出原因）";

// The whole answer of a successful request, which must be a JSON object.
json::Object parse_answer(const std::string& action, std::istream& answer) {
  json::Value parsed;
  try {
    parsed = json::parse(answer);
  } catch (const json::ParseError& e) {
    throw Failure(action + " 的应答不是 JSON：" + e.reason() + " (offset " +
                  std::to_string(e.position()) + ")");
  }
  if (!parsed.is_object()) throw Failure(action + " 的应答不是 JSON 对象");
  return std::move(parsed.as_object());
}

// Result of a successful answer: an empty object when absent, null when null.
json::Value result_of(const std::string& action, std::istream& answer) {
  json::Object envelope = parse_answer(action, answer);
  json::Value* result = envelope.find("Result");
  return result != nullptr ? std::move(*result) : json::Value(json::Object{});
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

// Result → RefObjList → first element → RefValue of a baseline answer.
std::string ref_value_of(std::istream& answer) {
  const json::Value envelope = parse_answer(kQueryAction, answer);
  using Kind = json::Value::Kind;
  const json::Value& result = member(kQueryAction, envelope, "Result", Kind::object, "对象 Result");
  const json::Array& list =
      member(kQueryAction, result, "RefObjList", Kind::array, "数组 Result.RefObjList").as_array();
  if (list.empty() || !list.front().is_object()) {
    throw_missing(kQueryAction, "对象 Result.RefObjList[0]");
  }
  return member(kQueryAction, list.front(), "RefValue", Kind::string,
                "文本 Result.RefObjList[0].RefValue")
      .as_string();
}

// An error body the service did not write in its error envelope.
Failure not_service_error(const ApiException& e) {
  return Failure(e.action + " 失败：HTTP " + std::to_string(e.status) +
                 "，应答不是服务的错误格式：" + body_start(e.body));
}

json::Value parsed_error_body(const ApiException& e) {
  std::optional<json::Value> body = parse_error_body(e.body);
  if (!body) throw not_service_error(e);
  return std::move(*body);
}

// What follows the prefix of a baseline operation's failure line.
std::string failure_reason(const ApiException& e, const json::Value& body) {
  const json::Object* error = envelope_error(body);
  if (error == nullptr) throw not_service_error(e);
  const std::string* message = error_message(*error);
  return message != nullptr ? escape_control(*message) : kNoReason;
}

}  // namespace

DORVApi::DORVApi(zelmorasdkcore::ApiClient api_client, Sleep poll_sleep)
    : api_client(std::move(api_client)), poll_sleep(std::move(poll_sleep)) {
  if (!this->poll_sleep) {
    this->poll_sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  }
}

DORVApi init_dorv_api(const std::string& ak, const std::string& sk, const std::string& region,
                      bool debug) {
  zelmorasdkcore::Configuration configuration;
  configuration.ak = ak;
  configuration.sk = sk;
  configuration.region = region;
  configuration.debug = debug;
  return DORVApi(zelmorasdkcore::ApiClient(std::move(configuration)));
}

std::string DORVApi::_get_dorv_service() {
  const char* service = std::getenv("DORV_SERVICE");
  return service != nullptr && *service != '\0' ? service : "dorv";
}

std::string DORVApi::_construct_resource_path(const std::string& action, const std::string& version,
                                              const std::string& method,
                                              const std::string& content_type) {
  return "/" + action + "/" + version + "/" + _get_dorv_service() + "/" + method + "/" +
         content_type + "/";
}

std::unique_ptr<std::istream> DORVApi::send(const std::string& action, const std::string& method,
                                            const json::Value& body,
                                            zelmorasdkcore::Pairs query_params) {
  zelmorasdkcore::CallOptions options;
  options.body = body;
  options.auth_settings = {"zelmoraSign"};
  options.header_params = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
  options.path_params = {};
  options.query_params = std::move(query_params);
  options.post_params = {};
  options.files = {};
  options.collection_formats = {};
  options._return_http_data_only = true;
  options._preload_content = false;
  return api_client.call_api(_construct_resource_path(action, kApiVersion), method,
                             std::move(options));
}

json::Value DORVApi::list_wyl_service(const json::Value& body) {
  return result_of("ListWylService", *send("ListWylService", "POST", body));
}

json::Value DORVApi::get_wyl_service(const json::Value& body) {
  return result_of("GetWylService", *send("GetWylService", "POST", body));
}

json::Value DORVApi::update_wyl_service_config(const json::Value& body) {
  return result_of("UpdateWylServiceConfig", *send("UpdateWylServiceConfig", "POST", body));
}

RegistrationOutcome DORVApi::register_image_baseline(const json::Value& body) {
  std::unique_ptr<std::istream> answer;
  try {
    answer = send(kRegisterAction, "POST", body);
  } catch (const ApiException& e) {
    // The body is parsed before the status is looked at, so a 409 whose
    // body is not JSON is a failure, not a conflict.
    const json::Value error_body = parsed_error_body(e);
    if (e.status == Conflict::status) return Conflict{};
    end_run(kRegisterFailed + failure_reason(e, error_body));
  }
  print_line(kRegistering);
  return result_of(kRegisterAction, *answer);
}

std::string DORVApi::get_image_baseline(const std::string& image_id) {
  std::string value;
  while (utf8::length(value) != kBaselineValueLength) {
    poll_sleep(kPollPause);
    std::unique_ptr<std::istream> answer;
    try {
      answer = send(kQueryAction, "GET", json::Object{}, {{"ImageId", image_id}});
    } catch (const ApiException& e) {
      end_run(kQueryFailed + failure_reason(e, parsed_error_body(e)));
    }
    value = ref_value_of(*answer);
    if (value == kBaselineFailedValue) end_run(kBaselineFailed);
  }
  return value;
}

void DORVApi::del_image_baseline(const std::string& image_url) {
  json::Object body;
  body.set("ImageUrl", image_url);
  try {
    send(kDeleteAction, "POST", body);  // the answer is not read
  } catch (const ApiException&) {
    end_run(kDeleteFailed);
  }
}

}  // namespace dorv
