#include "api/dorv_api.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "api/answer_reading.h"
#include "api/console.h"
#include "api/environment.h"
#include "text/utf8.h"
#include "zelmorasdkcore/dns_label.h"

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

// Sets where the wait gives up and what hears its ticks, for as long as it
// lives.
class WaitWatching {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  WaitWatching(WaitWatch* watch, std::optional<time_point> deadline, std::function<void()> tick)
      : watch_(watch) {
    if (watch_ == nullptr) return;
    if (deadline) watch_->deadline = *deadline;
    watch_->tick = std::move(tick);
  }
  WaitWatching(const WaitWatching&) = delete;
  WaitWatching& operator=(const WaitWatching&) = delete;
  ~WaitWatching() {
    if (watch_ != nullptr) *watch_ = WaitWatch{};
  }

 private:
  WaitWatch* watch_;
};

}  // namespace

DORVApi::DORVApi(zelmorasdkcore::ApiClient client, Sleep sleep, Console lines)
    : api_client(std::move(client)), poll_sleep(std::move(sleep)), console(std::move(lines)) {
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
                      bool debug, zelmorasdkcore::Configuration settings, Console console) {
  settings.ak = ak;
  settings.sk = sk;
  settings.region = region;
  settings.debug = debug;
  // The wait's limit ends a query or a retry pause under way as an
  // interrupt does.
  using std::chrono::steady_clock;
  auto watch = std::make_shared<WaitWatch>();
  std::function<bool()> interrupted = settings.abort_check;
  settings.abort_check = [interrupted, watch] {
    if (watch->tick) watch->tick();
    return (interrupted && interrupted()) || steady_clock::now() >= watch->deadline;
  };
  DORVApi api(zelmorasdkcore::ApiClient(std::move(settings)), {}, console);
  api.wait_watch = std::move(watch);
  api.interrupted = std::move(interrupted);
  return api;
}

std::string DORVApi::_get_dorv_service() {
  const char* service = std::getenv(kServiceVariable);
  return service != nullptr && *service != '\0' ? service : "dorv";
}

void DORVApi::_check_dorv_service() {
  const std::string service = _get_dorv_service();
  zelmorasdkcore::check_dns_label(service, kServiceVariable);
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
  return result_of(kListAction, *send(kListAction, "POST", body));
}

json::Value DORVApi::get_wyl_service(const json::Value& body) {
  return result_of(kGetAction, *send(kGetAction, "POST", body));
}

json::Value DORVApi::update_wyl_service_config(const json::Value& body) {
  const std::unique_ptr<std::istream> answer = send(kUpdateAction, "POST", body);
  try {
    return result_of(kUpdateAction, *answer);
  } catch (const Failure& unreadable) {
    throw UpdateAcceptedUnreadable("服务已接受配置更新（HTTP " +
                                   std::to_string(api_client.last_call().status) +
                                   "），但其应答无法读取：" + unreadable.what());
  }
}

RegistrationOutcome DORVApi::register_image_baseline(const json::Value& body) {
  std::unique_ptr<std::istream> answer;
  try {
    answer = send(kRegisterAction, "POST", body);
  } catch (const ApiException& e) {
    if (!e.earlier_attempt_may_have_reached) return registration_refused(e, console);
    // The earlier attempt may have made the baseline: only a conflict in the
    // service's own words is read, and the caller decides on it.
    if (e.status != Conflict::status) throw;
    try {
      return registration_refused(e, console);
    } catch (const Failure&) {
      throw e;
    }
  }
  console.print_line(kRegistering);
  return result_of(kRegisterAction, *answer);
}

std::string DORVApi::get_image_baseline(const std::string& image_id) {
  using std::chrono::steady_clock;
  PollEnd end(poll_observer);
  const auto began = steady_clock::now();
  const bool limited = wait_limit.count() > 0;
  const WaitWatching watching(wait_watch.get(),
                              limited ? std::optional(began + wait_limit) : std::nullopt,
                              poll_observer.on_tick);
  const auto waited = [began] {
    return std::chrono::duration_cast<std::chrono::seconds>(steady_clock::now() - began);
  };
  const auto was_interrupted = [this] { return interrupted && interrupted(); };
  if (poll_observer.on_start) poll_observer.on_start(image_id);
  std::optional<std::string> value;  // the last RefValue
  for (int queries = 1;; ++queries) {
    // A query that could only come after the limit is not made: the wait
    // sleeps out what is left and gives up.
    const auto left = began + wait_limit - steady_clock::now();
    if (limited && left < kPollPause) {
      pause(std::max(std::chrono::ceil<std::chrono::milliseconds>(left),
                     std::chrono::milliseconds{0}));
      if (!was_interrupted()) {
        end.tell();
        throw WaitTimedOut(waited(), queries - 1, value);
      }
    }
    pause(kPollPause);
    std::unique_ptr<std::istream> answer;
    try {
      answer = send(kQueryAction, "GET", json::Object{}, {{"ImageId", image_id}});
    } catch (const ApiException& e) {
      end.tell();
      query_refused(e, console);
    } catch (const zelmorasdkcore::TransportError& e) {
      // The limit cut this query or its retries short.
      const bool limit_passed = limited && steady_clock::now() >= began + wait_limit;
      if (e.cause != zelmorasdkcore::TransportCause::interrupted || !limit_passed ||
          was_interrupted()) {
        throw;
      }
      end.tell();
      throw WaitTimedOut(waited(), queries, value);
    }
    value = ref_value_of(*answer);
    if (poll_observer.on_value) poll_observer.on_value(*value);
    if (*value == kBaselineFailedValue) {
      end.tell();
      console.end_run(kBaselineFailed);
    }
    if (text::utf8::length(*value) == kBaselineValueLength) return *value;
    if (poll_observer.on_poll) poll_observer.on_poll(queries, waited());
  }
}

void DORVApi::del_image_baseline(const std::string& image_url) {
  json::Object body;
  body.set("ImageUrl", image_url);
  try {
    send(kDeleteAction, "POST", body);  // the answer is not read
  } catch (const ApiException& e) {
    if (e.earlier_attempt_may_have_reached) throw;
    console.end_run(kDeleteFailed);
  }
}

}  // namespace dorv
