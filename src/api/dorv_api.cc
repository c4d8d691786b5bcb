#include "api/dorv_api.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "api/answer_reading.h"
#include "console/console.h"
#include "environment/environment.h"
#include "text/utf8.h"
#include "zelmorasdkcore/dns_label.h"

namespace dorv {

namespace {

using zelmorasdkcore::ApiException;

// A RefValue of exactly this many characters ends the polling as a finished baseline.
constexpr std::size_t kBaselineValueLength = 64;
// At 13 characters it would never pass the length test, so wait_for_value looks for it by its
// text.
constexpr char kBaselineFailedValue[] = "status=failed";

constexpr char kRegistering[] = "镜像基线注册中...";
constexpr char kBaselineFailed[] = "镜像基线注册失败!请检查镜像地址是否正确";
constexpr char kDeleteFailed[] = "基线管理服务请求失败!请联系oncall处理";

// Returns the wait's observer, or one that hears nothing when it has none.
WaitObserver& observer_of(const BaselineWait& wait) {
  // One shared instance, so callers need no null test and the reference stays valid after the
  // return.
  static WaitObserver nobody;
  return wait.observer != nullptr ? *wait.observer : nobody;
}

}  // namespace

bool is_baseline_value(std::string_view ref_value) {
  return text::utf8::length(ref_value) == kBaselineValueLength;
}

DORVApi::DORVApi(zelmorasdkcore::ApiClient client, Sleep sleep, Console lines,
                 std::string dorv_service)
    : api_client(std::move(client)),
      service(dorv_service.empty() ? kDefaultService : std::move(dorv_service)),
      poll_sleep(std::move(sleep)),
      console(std::move(lines)) {
  _check_dorv_service();
  interrupted = this->api_client.configuration().abort_check;
}

void DORVApi::pause(std::chrono::milliseconds delay) const {
  // Else as the client pauses between attempts: an interrupt ends the pause
  // early, and the query after it stops at once.
  if (poll_sleep) return poll_sleep(delay);
  api_client.pause(delay);
}

DORVApi init_dorv_api(const std::string& ak, const std::string& sk, const std::string& region,
                      bool debug, zelmorasdkcore::Configuration settings, Console console,
                      std::string dorv_service) {
  settings.ak = ak;
  settings.sk = sk;
  settings.region = region;
  settings.debug = debug;
  // The client's ticks, outside libcurl, tell the observer of a baseline
  // wait under way that it goes on.
  auto under_way = std::make_shared<const BaselineWait*>();
  settings.on_tick = [given = std::move(settings.on_tick), under_way] {
    if (given) given();
    if (const BaselineWait* wait = *under_way; wait != nullptr) observer_of(*wait).waiting();
  };
  DORVApi api(zelmorasdkcore::ApiClient(std::move(settings)), {}, std::move(console),
              std::move(dorv_service));
  api.wait_under_way = std::move(under_way);
  return api;
}

void DORVApi::_check_dorv_service() const {
  zelmorasdkcore::check_dns_label(_get_dorv_service(), {kServiceVariable});
}

std::string DORVApi::_construct_resource_path(const std::string& action, const std::string& version,
                                              const std::string& method,
                                              const std::string& content_type) const {
  return "/" + action + "/" + version + "/" + _get_dorv_service() + "/" + method + "/" +
         content_type + "/";
}

std::unique_ptr<std::istream> DORVApi::send(const std::string& action, const std::string& method,
                                            json::Value body, zelmorasdkcore::Pairs query_params) {
  zelmorasdkcore::CallOptions options;
  options.body = std::move(body);
  options.auth_settings = {"zelmoraSign"};
  options.header_params = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
  options.path_params = {};
  options.query_params = std::move(query_params);
  options.post_params = {};
  options.files = {};
  options.collection_formats = {};
  options._return_http_data_only = true;
  options._preload_content = false;
  options.changes = action == kRegisterAction || action == kDeleteAction || action == kUpdateAction;
  // The cut-off of a baseline wait ends a query or a retry pause under way
  // as an interrupt does.
  if (const BaselineWait* wait = *wait_under_way; wait != nullptr)
    options.deadline = wait->cut_off();
  // The exception a request fails with is the one word on what its attempts
  // may have done.
  last_failure_may_have_reached = false;
  const auto tell = [this](std::optional<RequestError> error, bool may_have_reached) {
    last_failure_may_have_reached = may_have_reached;
    if (request_observer) request_observer(std::move(error));
  };
  try {
    std::unique_ptr<std::istream> answer = api_client.call_api(
        _construct_resource_path(action, kApiVersion), method, std::move(options));
    tell(std::nullopt, false);
    return answer;
  } catch (const ApiException& error) {
    tell(request_error(error), error.may_have_reached);
    throw;
  } catch (const zelmorasdkcore::TransportError& error) {
    tell(request_error(error), error.may_have_reached);
    throw;
  }
}

bool DORVApi::success_cut_short(const zelmorasdkcore::TransportError& error) const {
  return last_request_succeeded() && error.cause != zelmorasdkcore::TransportCause::too_large;
}

// Belongs to the client's latest call, so it must be read before another request is sent.
const std::string& DORVApi::answer_type() const { return api_client.last_call().content_type; }

const zelmorasdkcore::Secrets& DORVApi::secrets() const {
  return *api_client.configuration().secrets;
}

json::Value DORVApi::list_wyl_service(const json::Value& body) {
  const std::unique_ptr<std::istream> answer = send(kListAction, "POST", body);
  return result_of(kListAction, *answer, answer_type(), secrets());
}

json::Value DORVApi::get_wyl_service(const json::Value& body) {
  const std::unique_ptr<std::istream> answer = send(kGetAction, "POST", body);
  return result_of(kGetAction, *answer, answer_type(), secrets());
}

json::Value DORVApi::update_wyl_service_config(json::Value body) {
  const auto accepted_unreadable = [this](const std::string& why) {
    return UpdateAcceptedUnreadable("服务已接受配置更新（HTTP " +
                                    std::to_string(api_client.last_call().status) +
                                    "），但其应答无法读取：" + why);
  };
  std::unique_ptr<std::istream> answer;
  try {
    answer = send(kUpdateAction, "POST", std::move(body));
  } catch (const zelmorasdkcore::TransportError& error) {
    // A success whose body passed the size limit.
    if (last_request_succeeded()) {
      throw accepted_unreadable(secrets().redact(error.detail));
    }
    throw;
  }
  try {
    return result_of(kUpdateAction, *answer, answer_type(), secrets());
  } catch (const Failure& unreadable) {
    throw accepted_unreadable(unreadable.what());
  }
}

RegistrationOutcome DORVApi::register_image_baseline(const json::Value& body) {
  std::unique_ptr<std::istream> answer;
  try {
    answer = send(kRegisterAction, "POST", body);
  } catch (const ApiException& e) {
    // Read as the service gave it, whatever an attempt before it may have
    // done: the caller says what that leaves unknown.
    return registration_refused(e, console);
  } catch (const zelmorasdkcore::TransportError& error) {
    // Registered, as its status line said, but its ImageId is lost with the
    // rest of the body: as after a success whose body cannot be read.
    if (!success_cut_short(error)) throw;
    console.print_line(kRegistering);
    throw Failure(std::string(kRegisterAction) + " 的应答（HTTP " +
                  std::to_string(api_client.last_call().status) + "）未收全：" +
                  secrets().redact(error.detail));
  }
  console.print_line(kRegistering);
  return result_of(kRegisterAction, *answer, answer_type(), secrets());
}

std::string DORVApi::get_image_baseline(const std::string& image_id, const BaselineWait& wait) {
  std::string value;
  try {
    value = wait_for_value(image_id, wait);
  } catch (const ApiException& e) {
    // Does not return, so value is set whenever the next line is reached.
    query_refused(e, console);
  }
  // A failed baseline arrives as an ordinary RefValue in a successful answer, not as an
  // ApiException.
  if (value == kBaselineFailedValue) console.end_run(kBaselineFailed);
  return value;
}

std::string DORVApi::wait_for_value(const std::string& image_id, const BaselineWait& wait) {
  using std::chrono::steady_clock;
  WaitObserver& observer = observer_of(wait);
  // Until the wait ends, however it ends, the client's abort check looks at
  // it; then the observer hears of its end, before any caller's handler
  // prints a line about it (a live line is erased by then).
  *wait_under_way = &wait;
  struct UnderWay {
    const BaselineWait*& slot;
    WaitObserver& observer;
    ~UnderWay() {
      slot = nullptr;
      observer.ended();
    }
  } under_way{*wait_under_way, observer};
  observer.started(image_id);
  const auto began = steady_clock::now();
  const auto waited = [began] {
    return std::chrono::duration_cast<std::chrono::seconds>(steady_clock::now() - began);
  };
  std::optional<std::string> value;  // the last RefValue
  for (int queries = 1;; ++queries) {
    if (no_query_left(wait)) throw WaitTimedOut(waited(), queries - 1, value);
    pause(kPollPause);
    try {
      value = query_image_baseline(image_id);
    } catch (const zelmorasdkcore::TransportError& e) {
      // The cut-off cut this query or its retries short.
      const bool cut_short = e.cause == zelmorasdkcore::TransportCause::interrupted &&
                             wait.passed() && !was_interrupted();
      if (!cut_short) throw;
      throw WaitTimedOut(waited(), queries, value);
    }
    observer.answered(*value);
    if (*value == kBaselineFailedValue || is_baseline_value(*value)) {
      return *value;
    }
    observer.retrying(queries, waited());
  }
}

bool DORVApi::no_query_left(const BaselineWait& wait) const {
  if (!wait.deadline) return false;
  const auto left = *wait.cut_off() - std::chrono::steady_clock::now();
  if (left >= kPollPause) return false;
  pause(std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds{0}));
  return !was_interrupted();
}

std::string DORVApi::query_image_baseline(const std::string& image_id) {
  const std::unique_ptr<std::istream> answer =
      send(kQueryAction, "GET", json::Object{}, {{"ImageId", image_id}});
  return ref_value_of(*answer, answer_type(), secrets());
}

void DORVApi::del_image_baseline(const std::string& image_url) {
  json::Object body;
  body.set("ImageUrl", image_url);
  try {
    send(kDeleteAction, "POST", body);  // the answer is not read
  } catch (const ApiException&) {
    console.end_run(kDeleteFailed);
  } catch (const zelmorasdkcore::TransportError& error) {
    // Its success came in the status line; the body it cut short is not read anyway.
    if (!success_cut_short(error)) throw;
  }
}

}  // namespace dorv
