#include "api/dorv_api.h"

#include <cstdlib>
#include <utility>

#include "api/answers.h"
#include "api/console.h"
#include "text/utf8.h"
#include "zelmorasdkcore/request_mapping.h"

namespace dorv {

namespace {

using zelmorasdkcore::ApiException;

constexpr std::size_t kBaselineValueLength = 64;
constexpr char kBaselineFailedValue[] = "status=failed";

constexpr char kRegistering[] = "镜像基线注册中...";
constexpr char kBaselineFailed[] = "镜像基线注册失败!请检查镜像地址是否正确";
constexpr char kDeleteFailed[] = "基线管理服务请求失败!请联系oncall处理";

// Tells the observer that the wait is over, at the latest when a failure
// unwinds past it; end_run prints before it throws, so tell it first.
class PollEnd {
 public:
  explicit PollEnd(const PollObserver& observer) : observer_(observer) {}
  PollEnd(const PollEnd&) = delete;
  PollEnd& operator=(const PollEnd&) = delete;
  ~PollEnd() { tell(); }
  void tell() {
    if (observer_.on_end && !told_) observer_.on_end();
    told_ = true;
  }

 private:
  const PollObserver& observer_;
  bool told_ = false;
};

}  // namespace

DORVApi::DORVApi(zelmorasdkcore::ApiClient api_client, Sleep poll_sleep, Console console)
    : api_client(std::move(api_client)), poll_sleep(std::move(poll_sleep)), console(console) {
  _check_dorv_service();
  // The client's own sleep when it has one; else an interrupt ends the pause
  // early, and the query after it stops at once.
  const zelmorasdkcore::Configuration& settings = this->api_client.configuration();
  if (!this->poll_sleep) this->poll_sleep = settings.sleep;
  if (!this->poll_sleep) {
    this->poll_sleep = [abort_check = settings.abort_check](std::chrono::milliseconds pause) {
      zelmorasdkcore::sleep_unless_aborted(pause, abort_check);
    };
  }
}

DORVApi init_dorv_api(const std::string& ak, const std::string& sk, const std::string& region,
                      bool debug, zelmorasdkcore::Configuration settings, Console console) {
  settings.ak = ak;
  settings.sk = sk;
  settings.region = region;
  settings.debug = debug;
  return DORVApi(zelmorasdkcore::ApiClient(std::move(settings)), {}, console);
}

std::string DORVApi::_get_dorv_service() {
  const char* service = std::getenv("DORV_SERVICE");
  return service != nullptr && *service != '\0' ? service : "dorv";
}

void DORVApi::_check_dorv_service() {
  const std::string service = _get_dorv_service();
  if (!zelmorasdkcore::is_dns_label(service)) {
    throw zelmorasdkcore::ConfigurationError("DORV_SERVICE " + zelmorasdkcore::quoted(service) +
                                             " 不是" + zelmorasdkcore::kDnsLabelRule);
  }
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
  try {
    return api_client.call_api(_construct_resource_path(action, kApiVersion), method,
                               std::move(options));
  } catch (const ApiException& e) {
    console.hide(e.signature);  // the service's Message may echo the request
    throw;
  }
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
    return registration_refused(e, console);
  }
  console.print_line(kRegistering);
  return result_of(kRegisterAction, *answer);
}

std::string DORVApi::get_image_baseline(const std::string& image_id) {
  PollEnd end(poll_observer);
  const auto began = std::chrono::steady_clock::now();
  for (int queries = 1;; ++queries) {
    poll_sleep(kPollPause);
    std::unique_ptr<std::istream> answer;
    try {
      answer = send(kQueryAction, "GET", json::Object{}, {{"ImageId", image_id}});
    } catch (const ApiException& e) {
      end.tell();
      query_refused(e, console);
    }
    std::string value = ref_value_of(*answer);
    if (value == kBaselineFailedValue) {
      end.tell();
      console.end_run(kBaselineFailed);
    }
    if (text::utf8::length(value) == kBaselineValueLength) return value;
    if (poll_observer.on_poll) {
      poll_observer.on_poll(queries, std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::steady_clock::now() - began));
    }
  }
}

void DORVApi::del_image_baseline(const std::string& image_url) {
  json::Object body;
  body.set("ImageUrl", image_url);
  try {
    send(kDeleteAction, "POST", body);  // the answer is not read
  } catch (const ApiException&) {
    console.end_run(kDeleteFailed);
  }
}

}  // namespace dorv
