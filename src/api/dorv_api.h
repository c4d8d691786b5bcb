// The client of the DORV service: one operation per action of its API.
#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <variant>

#include "api/console.h"
#include "json/value.h"
#include "zelmorasdkcore/api_client.h"

namespace dorv {

inline constexpr char kApiVersion[] = "2024-12-24";
inline constexpr std::chrono::seconds kPollPause{1};  // before every baseline query

// The service answered a registration with 409: the image has a baseline
// already. When an earlier attempt of the registration may have reached the
// service, that baseline may be its own.
struct Conflict {
  static constexpr int status = 409;
  zelmorasdkcore::ApiException answer;
};
// Either the Result of a registration or the conflict marker.
using RegistrationOutcome = std::variant<json::Value, Conflict>;

// The service accepted the configuration update, but its successful answer
// cannot be read; the message names the HTTP status and says so.
class UpdateAcceptedUnreadable : public Failure {
 public:
  using Failure::Failure;
};

// Told how the baseline wait goes, e.g. to show it to a person; either may be
// empty.
struct PollObserver {
  // After each query that leaves the wait going: the queries so far and the
  // time since the wait began.
  std::function<void(int queries, std::chrono::seconds waited)> on_poll;
  // Once, when the wait is over however it ends, before its end is printed.
  std::function<void()> on_end;
};

class DORVApi {
 public:
  // The pause of the baseline poll; tests replace it so the poll costs no
  // time. Left empty, it is the client's sleep, or when that is empty too a
  // real sleep that the client's abort check ends early.
  using Sleep = std::function<void(std::chrono::milliseconds)>;

  // Throws zelmorasdkcore::ConfigurationError for a DORV_SERVICE that cannot
  // be used, before any request. The lines of the baseline operations go to
  // console.
  explicit DORVApi(zelmorasdkcore::ApiClient api_client = zelmorasdkcore::ApiClient(),
                   Sleep poll_sleep = {}, Console console = Console());

  // Service configuration; each returns Result (an empty object when absent).
  json::Value list_wyl_service(const json::Value& body);
  json::Value get_wyl_service(const json::Value& body);
  json::Value update_wyl_service_config(const json::Value& body);

  // Image baselines; expected failures print their line and end the run. An
  // error answer after an earlier attempt that may have reached the service
  // is not believed: the ApiException passes up (a registration's 409 comes
  // back as Conflict, whose answer says so).
  RegistrationOutcome register_image_baseline(const json::Value& body);
  std::string get_image_baseline(const std::string& image_id);  // the 64-character value
  void del_image_baseline(const std::string& image_url);
  void observe_poll(PollObserver observer) { poll_observer = std::move(observer); }

  // DORV_SERVICE, or "dorv" when unset or empty; read for every request.
  static std::string _get_dorv_service();
  // The service goes into the host name and the signing scope: it must be
  // one DNS label, else zelmorasdkcore::ConfigurationError naming it.
  static void _check_dorv_service();
  static std::string _construct_resource_path(const std::string& action, const std::string& version,
                                              const std::string& method = "post",
                                              const std::string& content_type = "application_json");

 private:
  // The one call_api of a request, with the arguments every operation shares.
  std::unique_ptr<std::istream> send(const std::string& action, const std::string& method,
                                     const json::Value& body,
                                     zelmorasdkcore::Pairs query_params = {});

  zelmorasdkcore::ApiClient api_client;
  Sleep poll_sleep;
  Console console;
  PollObserver poll_observer;
};

// settings: every other setting of the SDK core (endpoint, trust, retries,
// time limits, User-Agent, abort check); the key pair, region and debug
// given here replace its own.
DORVApi init_dorv_api(const std::string& ak, const std::string& sk, const std::string& region,
                      bool debug = false, zelmorasdkcore::Configuration settings = {},
                      Console console = Console());

}  // namespace dorv
