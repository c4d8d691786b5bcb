// The client of the DORV service: one operation per action of its API.
#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "api/api_errors.h"
#include "console/console.h"
#include "json/value.h"
#include "zelmorasdkcore/api_client.h"

namespace dorv {

inline constexpr char kApiVersion[] = "2024-12-24";
inline constexpr std::chrono::seconds kPollPause{1};  // before every baseline query

// The actions of the API, one operation each, as requests and messages name them.
inline constexpr char kListAction[] = "ListWylService";
inline constexpr char kGetAction[] = "GetWylService";
inline constexpr char kRegisterAction[] = "AddTovMyBaseline";
inline constexpr char kQueryAction[] = "GetTovMyBaseline";
inline constexpr char kDeleteAction[] = "DeleteTovMyBaseline";
inline constexpr char kUpdateAction[] = "UpdateWylServiceConfig";

// Whether a baseline query's RefValue is the computed value (64 characters),
// rather than a state such as "status=processing".
bool is_baseline_value(std::string_view ref_value);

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

// Told how a baseline wait goes, and of the run's retries and changes, e.g.
// to show them to a person. Each method does nothing unless a subclass gives
// it something to do.
class WaitObserver {
 public:
  virtual ~WaitObserver() = default;
  // Once, as the wait for the baseline of image_id begins.
  virtual void started(const std::string& /*image_id*/) {}
  // After each query answered with a RefValue, whatever it says.
  virtual void answered(const std::string& /*ref_value*/) {}
  // After each answer that leaves the wait going, before the next query: the
  // queries so far and the time since the wait began.
  virtual void retrying(int /*queries*/, std::chrono::seconds /*waited*/) {}
  // Often (about once a second at least) while the wait goes on, also while a
  // query is under way, with a client made by init_dorv_api: from the
  // client's ticks, never from inside libcurl. Must be cheap.
  virtual void waiting() {}
  // Once, when the wait is over however it ends, before its end is printed.
  virtual void ended() {}
  // Before the pause for another attempt of any request of the run, in the
  // wait or not.
  virtual void request_retried(const zelmorasdkcore::RetryNotice& /*notice*/) {}
  // Once the service answered that it made a change of the run (a deletion,
  // a registration, the update), with the words that say what it made.
  virtual void change_made(const std::string& /*made*/) {}
};

// How far past its deadline a wait still goes: the query whose pause ends by
// then is sent, and it and its retries may answer until then. The time spent
// before the first pause and on each answer (milliseconds here, tens of them
// at a distant service) makes every pause end that much later than its whole
// second; a quarter of a pause keeps the query due at the limit, and the run
// still ends well within a second of it.
inline constexpr std::chrono::milliseconds kWaitTolerance{250};

// How long a baseline wait may go on, and who hears how it goes.
struct BaselineWait {
  // Where the wait gives up without the value; no limit when empty.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  WaitObserver* observer = nullptr;  // nobody when null

  // Where the wait's pauses and queries stop: the deadline and its tolerance.
  std::optional<std::chrono::steady_clock::time_point> cut_off() const {
    if (!deadline) return std::nullopt;
    return *deadline + kWaitTolerance;
  }
  bool passed() const { return deadline && std::chrono::steady_clock::now() >= *cut_off(); }
};

// The baseline wait reached its deadline without the value.
struct WaitTimedOut : std::exception {
  WaitTimedOut(std::chrono::seconds waited_for, int queries_made,
               std::optional<std::string> last_value)
      : waited(waited_for), queries(queries_made), last_ref_value(std::move(last_value)) {}
  const char* what() const noexcept override { return "baseline wait timed out"; }
  std::chrono::seconds waited;
  int queries;
  std::optional<std::string> last_ref_value;  // none when no query was answered
};

class DORVApi {
 public:
  // The pause of the baseline poll; tests replace it so the poll costs no
  // time. Left empty, it is the client's sleep, or when that is empty too a
  // real sleep that the client's abort check ends early.
  using Sleep = std::function<void(std::chrono::milliseconds)>;

  // dorv_service: the value of DORV_SERVICE, "" when it is unset. Throws
  // zelmorasdkcore::ConfigurationError for a service that cannot be used,
  // before any request. sleep is the poll's pause; the lines of the
  // baseline operations go to lines.
  explicit DORVApi(zelmorasdkcore::ApiClient client = zelmorasdkcore::ApiClient(), Sleep sleep = {},
                   Console lines = Console(), std::string dorv_service = "");

  // Service configuration; each returns Result (an empty object when absent).
  json::Value list_wyl_service(const json::Value& body);
  json::Value get_wyl_service(const json::Value& body);
  // Takes the body, which may be a whole configuration, to send it without a copy.
  json::Value update_wyl_service_config(json::Value body);

  // Image baselines; expected failures print their line and end the run,
  // also after an attempt that may have reached the service (a
  // registration's 409 comes back as Conflict, whose answer says so).
  RegistrationOutcome register_image_baseline(const json::Value& body);
  // Returns the 64-character value. Throws WaitTimedOut once the wait's
  // cut-off has passed without it; no pause goes past the cut-off, and
  // neither does a query or its retries.
  std::string get_image_baseline(const std::string& image_id, const BaselineWait& wait = {});
  void del_image_baseline(const std::string& image_url);
  // One baseline query, no pause and no wait: the RefValue as the service
  // gives it. An error answer is not ended here: it propagates as
  // zelmorasdkcore::ApiException.
  std::string query_image_baseline(const std::string& image_id);
  // Told as each request ends: its error, or nullopt when it succeeded.
  using RequestObserver = std::function<void(std::optional<RequestError>)>;
  void observe_requests(RequestObserver observer) { request_observer = std::move(observer); }
  // Whether the service answered the last request with success.
  bool last_request_succeeded() const {
    const long status = api_client.last_call().status;
    return status >= 200 && status <= 299;
  }
  // Whether the last request failed after an attempt that may have reached
  // the service, whatever its answer said: as the exception it failed with
  // says. False after a success and before any request.
  bool last_request_may_have_reached() const { return last_failure_may_have_reached; }

  // DORV_SERVICE as the client was given it, or "dorv" when unset or empty.
  const std::string& _get_dorv_service() const { return service; }
  // The service goes into the host name and the signing scope: it must be
  // one DNS label, else zelmorasdkcore::ConfigurationError naming it.
  void _check_dorv_service() const;
  std::string _construct_resource_path(const std::string& action, const std::string& version,
                                       const std::string& method = "post",
                                       const std::string& content_type = "application_json") const;

 private:
  // The pause before each baseline query.
  void pause(std::chrono::milliseconds delay) const;
  bool was_interrupted() const { return interrupted && interrupted(); }
  // Returns the last RefValue: the value, or the mark of a failed
  // computation. The observer hears of the wait's end however it ends,
  // before the caller prints anything about it.
  std::string wait_for_value(const std::string& image_id, const BaselineWait& wait);
  // Whether a query would come only after the cut-off: then sleeps out
  // what is left, and returns true unless the run was interrupted meanwhile.
  bool no_query_left(const BaselineWait& wait) const;
  // Whether the last request, which failed with error, was answered with
  // success whose body then broke off, as the network cuts a body. An
  // answer over the size limit is no such accident, and ends the run.
  bool success_cut_short(const zelmorasdkcore::TransportError& error) const;
  // The Content-Type of the last request's answer.
  const std::string& answer_type() const;
  // The run's secrets as the client holds them, hidden in what the answers show.
  const zelmorasdkcore::Secrets& secrets() const;
  // The one call_api of a request, with the arguments every operation
  // shares; the body is handed on to it.
  std::unique_ptr<std::istream> send(const std::string& action, const std::string& method,
                                     json::Value body, zelmorasdkcore::Pairs query_params = {});

  zelmorasdkcore::ApiClient api_client;
  std::string service;  // in every request's path, host name and signing scope
  Sleep poll_sleep;     // empty: the client's own pause
  Console console;
  // The wait get_image_baseline is in, null outside it: its deadline goes with
  // each query, and the ticks of a client made by init_dorv_api tell its
  // observer that the wait goes on.
  std::shared_ptr<const BaselineWait*> wait_under_way = std::make_shared<const BaselineWait*>();
  RequestObserver request_observer;
  bool last_failure_may_have_reached = false;
  // Whether the run was interrupted, as opposed to the wait's end.
  std::function<bool()> interrupted;

  friend DORVApi init_dorv_api(const std::string& ak, const std::string& sk,
                               const std::string& region, bool debug,
                               zelmorasdkcore::Configuration settings, Console console,
                               std::string dorv_service);
};

// settings: every other setting of the SDK core (endpoint, trust, retries,
// time limits, User-Agent, abort check, ticks, the run's secrets, which
// console hides as well); the key pair, region and debug given here replace
// its own. dorv_service: as for DORVApi.
DORVApi init_dorv_api(const std::string& ak, const std::string& sk, const std::string& region,
                      bool debug = false, zelmorasdkcore::Configuration settings = {},
                      Console console = Console(), std::string dorv_service = "");

}  // namespace dorv
