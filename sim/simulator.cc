/*
 * Serves the simulated API over a local server. Each request the server hands on goes through
 * Impl::handle to respond, which builds the JSON envelope, and to operate, which checks path,
 * signature, scope, version, action and method before it calls the ServiceState member found in
 * kRoutes. A failed check throws ApiError, which respond writes into the envelope; other standard
 * exceptions become a 500 in handle. Requests the server refuses itself reach log_refusal alone.
 * The request number is atomic, and the throttle counts and the log have a mutex each. The parsers
 * for injected errors and throttles are here too, as they share the route table and default codes.
 */
#include "sim/simulator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

#include "json/parse.h"
#include "json/write.h"
#include "sim/server/local_server.h"
#include "sim/server/recorded_request.h"
#include "sim/server/verify.h"
#include "text/escape.h"
#include "text/utf8.h"

namespace dorv_sim {
namespace {

// One action of the API: the HTTP method it must be sent with and the ServiceState member that
// carries it out. The views point at string literals, so a Route owns nothing.
struct Route {
  std::string_view action;
  std::string_view method;
  json::Value (ServiceState::*operation)(const json::Object&);
};

constexpr std::array<Route, 6> kRoutes = {{
    {"ListWylService", "POST", &ServiceState::list_wyl_service},
    {"GetWylService", "POST", &ServiceState::get_wyl_service},
    {"UpdateWylServiceConfig", "POST", &ServiceState::update_wyl_service_config},
    {"AddTovMyBaseline", "POST", &ServiceState::add_tov_my_baseline},
    {"GetTovMyBaseline", "GET", &ServiceState::get_tov_my_baseline},
    {"DeleteTovMyBaseline", "POST", &ServiceState::delete_tov_my_baseline},
}};

// The match is exact, case included. The pointer leads into kRoutes, which is static, so it stays
// valid; nullptr means an unknown action.
const Route* route_of(const std::string& action) {
  for (const Route& route : kRoutes) {
    if (route.action == action) return &route;
  }
  return nullptr;
}

// A whole number from `lowest` to `highest`, or nullopt.
std::optional<int> number_in(std::string_view text, int lowest, int highest) {
  int number = 0;
  // from_chars skips no white space and stops at the first character that is no digit, so "503x"
  // leaves `end` before the 'x' and is refused. A number too large for int comes back as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number < lowest ||
      number > highest) {
    return std::nullopt;
  }
  return number;
}

// The code for an injected error that names none: 500 gives InternalError, 404 gives
// InvalidRequest.
std::string default_code(int status) {
  if (status == 429) return "Throttling";
  if (status == 503) return "ServiceUnavailable";
  return status >= 500 ? "InternalError" : "InvalidRequest";
}

// Longer texts from a request are cut in the log.
constexpr size_t kLoggedTextLimit = 64;

// What respond makes, before handle copies it into the server's own Reply. error_code goes to the
// log only, as the body already carries it.
struct Reply {
  int status = 200;
  std::string error_code;  // empty on success
  std::string body;
};

std::string request_id(long number) {
  char id[32];
  // 42 gives "sim-00000042". The width pads but never cuts; even a 19-digit number needs 24 bytes
  // with its end, so it fits.
  std::snprintf(id, sizeof id, "sim-%08ld", number);
  return id;
}

// The first value wins when a name is repeated, as in RecordedRequest::action(). An absent name
// and an empty value look the same.
std::string query_value(const sim_server::RecordedRequest& request, std::string_view name) {
  for (const auto& [query_name, value] : request.query) {
    if (query_name == name) return value;
  }
  return "";
}

// Only names and values that are text can be echoed in the answer.
bool query_is_text(const sim_server::RecordedRequest& request) {
  // The pairs are already percent-decoded, so a "%FF" in the target is the single byte 0xFF here,
  // which is not valid UTF-8.
  return std::all_of(request.query.begin(), request.query.end(), [](const auto& pair) {
    return text::utf8::valid(pair.first) && text::utf8::valid(pair.second);
  });
}

// Text from the request as one printable line: a request cannot forge log
// lines or drive the terminal.
std::string loggable(const std::string& value) {
  // The dash holds the place of an empty field, so the status stays the third word of the line.
  if (value.empty()) return "-";
  const std::string_view shown = text::utf8::prefix(value, kLoggedTextLimit);
  // The sizes are compared before escaping, since an escape can make the text longer than what it
  // stands for.
  return text::escape_control(shown) + (shown.size() < value.size() ? "..." : "");
}

json::Object body_object(const sim_server::RecordedRequest& request) {
  json::Value body;
  try {
    body = json::parse(request.body);
  } catch (const json::ParseError& error) {
    throw ApiError(400, "InvalidParameter", std::string("the body is not JSON: ") + error.what());
  }
  if (!body.is_object()) throw ApiError(400, "InvalidParameter", "the body is not a JSON object");
  return std::move(body.as_object());
}

json::Object query_object(const sim_server::RecordedRequest& request) {
  json::Object query;
  for (const auto& [name, value] : request.query) {
    // These two choose the operation and were dealt with in operate; the rest are the operation's
    // own parameters.
    if (name != "Action" && name != "Version") query.set(name, value);
  }
  return query;
}

}  // namespace

InjectedError parse_injected_error(std::string_view text) {
  const size_t colon = text.find(':');
  // Without a colon, substr(0, npos) is the whole text: "503" gives {503, ServiceUnavailable},
  // while "503:Busy.Now" gives {503, Busy.Now}. "503:" is refused, as its code is empty.
  const std::optional<int> status = number_in(text.substr(0, colon), 400, 599);
  if (!status) throw std::invalid_argument("the status must be a number from 400 to 599");
  if (colon == std::string_view::npos) return {*status, default_code(*status)};
  const std::string_view code = text.substr(colon + 1);
  // log_line writes the code without escaping it, so this alphabet is also what keeps an injected
  // code one printable word in the log.
  if (code.empty() || code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789.") != std::string_view::npos) {
    throw std::invalid_argument("the error code must be letters, digits and dots");
  }
  return {*status, std::string(code)};
}

Throttle parse_throttle(std::string_view text) {
  const size_t first = text.find(':');
  // npos is passed on, because npos + 1 would wrap to 0. In "GetTovMyBaseline:503:2" the colons
  // are at 16 and 20, so the status is the 3 characters from 17 and the count is what follows 20.
  // A third colon ends up in the count, which number_in then refuses.
  const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) {
    throw std::invalid_argument("the form is ACTION:STATUS:COUNT, e.g. GetTovMyBaseline:503:2");
  }
  const std::string_view action = text.substr(0, first);
  if (route_of(std::string(action)) == nullptr) {
    std::string actions;
    for (const Route& route : kRoutes)
      actions += (actions.empty() ? "" : ", ") + std::string(route.action);
    throw std::invalid_argument("the action '" + std::string(action) + "' is none of " + actions);
  }
  // The range still lets 430 to 502 through, so the two allowed values are compared below.
  const std::optional<int> status = number_in(text.substr(first + 1, second - first - 1), 429, 503);
  if (!status || (*status != 429 && *status != 503)) {
    throw std::invalid_argument("the status must be 429 or 503");
  }
  const std::optional<int> count =
      number_in(text.substr(second + 1), 1, std::numeric_limits<int>::max());
  if (!count) throw std::invalid_argument("the count must be a whole number from 1");
  return {std::string(action), {*status, default_code(*status)}, *count};
}

// Everything the server's threads work on. Members are destroyed in reverse order, so `server`
// goes first, while the state, log and mutexes its handlers use still exist.
struct Simulator::Impl {
  SimulatorOptions options;
  ServiceState state;
  Log log;
  std::mutex log_mutex;
  std::mutex throttle_mutex;
  std::map<std::string, int> throttled;             // answers given so far, by action
  std::atomic<long> answered{0};                    // the count in each answer's RequestId
  std::unique_ptr<sim_server::LocalServer> server;  // last: made when the rest is ready

  // `options.state` reads the member, not the moved-from parameter, so `options` must stay
  // declared before `state`.
  Impl(SimulatorOptions chosen, json::Object services, Log sink)
      : options(std::move(chosen)),
        state(std::move(services), options.state),
        log(std::move(sink)) {}

  // The Result of a request that passes every check; ApiError otherwise.
  json::Value operate(const sim_server::RecordedRequest& request) {
    if (request.target.substr(0, request.target.find('?')) != "/") {
      throw ApiError(404, "NotFound", "the API is served at the path /");
    }
    std::string why;
    // Comes before verify_scope, which expects a request whose signature is valid.
    if (!sim_server::verify_signature(request, options.ak, options.sk, &why)) {
      throw ApiError(401, "AuthFailure", "the request's signature is not accepted: " + why);
    }
    if (!sim_server::verify_scope(request, {options.region, options.service}, options.clock(),
                                  &why)) {
      throw ApiError(401, "AuthFailure", "the request is not accepted: " + why);
    }
    const std::string version = query_value(request, "Version");
    if (version != kApiVersion) {
      throw ApiError(400, "InvalidVersion",
                     "the Version '" + version + "' is not served; use " + kApiVersion);
    }
    const std::string action = request.action();
    const Route* route = route_of(action);
    if (route == nullptr) {
      throw ApiError(400, "InvalidAction", "the action '" + action + "' does not exist");
    }
    if (route->method != request.method) {
      throw ApiError(405, "MethodNotAllowed",
                     action + " is sent with " + std::string(route->method));
    }
    // Placed after the checks, so a request refused by one of them uses up no throttled answer.
    // The body is parsed later, so a request with a broken body does use one up.
    refuse_if_injected(action);
    // A GET takes its parameters from the query and its body is not read; the other actions take
    // theirs from the JSON body.
    return (state.*route->operation)(route->method == "GET" ? query_object(request)
                                                            : body_object(request));
  }

  // ApiError when the options answer this action with an error now.
  void refuse_if_injected(const std::string& action) {
    for (const Throttle& throttle : options.throttles) {
      if (throttle.action != action) continue;
      // Held from the lookup to the throw, so two threads cannot both take the last throttled
      // answer. The lock is released as the exception leaves the scope.
      std::lock_guard lock(throttle_mutex);
      // Starts at 0 on first use. Throttles for the same action share this count: with counts of 2
      // and 3, the first answers two requests and the second one more.
      int& given = throttled[action];
      if (given < throttle.count) {
        ++given;
        throw ApiError(throttle.error.status, throttle.error.code,
                       "answered " + std::to_string(throttle.error.status) +
                           " as --throttle asks (" + std::to_string(given) + " of " +
                           std::to_string(throttle.count) + ")");
      }
    }
    // Reached once the action's throttles are used up, so with both options set the throttled
    // answers come first.
    if (options.fail_update && action == "UpdateWylServiceConfig") {
      throw ApiError(options.fail_update->status, options.fail_update->code,
                     "the update is refused, as --fail-update asks");
    }
  }

  Reply respond(const sim_server::RecordedRequest& request) {
    json::Object envelope;
    json::Object metadata;
    // The increment is atomic, so concurrent requests get different numbers. The first answer is
    // number 1, and error answers are counted as well.
    metadata.set("RequestId", request_id(++answered));
    const bool text = query_is_text(request);
    if (text) {
      // Set before operate runs, so that an error answer names the action and version too.
      metadata.set("Action", request.action());
      metadata.set("Version", query_value(request, "Version"));
    }
    Reply reply;
    try {
      if (!text) throw ApiError(400, "InvalidParameter", "the query is not UTF-8");
      // operate must return before `metadata` is moved: when it throws, the handler below still
      // finds the RequestId and the echoed names in it.
      json::Value result = operate(request);
      envelope.set("ResponseMetadata", std::move(metadata));
      envelope.set("Result", std::move(result));
    } catch (const ApiError& error) {
      reply.status = error.status;
      reply.error_code = error.code;
      json::Object details;
      details.set("Code", error.code);
      details.set("Message", error.what());
      metadata.set("Error", std::move(details));
      envelope.set("ResponseMetadata", std::move(metadata));
    }
    reply.body = json::write_compact(envelope);
    return reply;
  }

  void log_line(const std::string& method, const std::string& action, int status,
                const std::string& error_code) {
    // The log may be an empty function. The line is put together outside the lock, which then
    // covers just the call, so the sink is never entered by two threads at once.
    if (!log) return;
    std::string line = loggable(method) + " " + loggable(action) + " " + std::to_string(status);
    if (!error_code.empty()) line += " " + error_code;
    std::lock_guard lock(log_mutex);
    log(line);
  }

  // A request the server refused before it reached the handler: its method
  // and action as far as its request line came.
  void log_refusal(std::string_view request_line, int status, const std::string& code) {
    // "METHOD TARGET VERSION", as far as it came.
    sim_server::RecordedRequest request;
    request.method = request_line.substr(0, request_line.find(' '));
    // A request line cut short may have no space: for "GET", size + 1 is 4 but the text has 3
    // characters, and substr would throw beyond its end. The min gives an empty target instead.
    std::string_view target =
        request_line.substr(std::min(request.method.size() + 1, request_line.size()));
    target = target.substr(0, target.find(' '));
    if (const size_t query = target.find('?'); query != std::string_view::npos) {
      request.query = sim_server::decode_query(std::string(target.substr(query + 1)));
    }
    log_line(request.method, request.action(), status, code);
  }

  void handle(const sim_server::RecordedRequest& request, sim_server::Reply& answer) {
    Reply reply;
    // respond turns ApiError into an answer itself, so what arrives here is another kind of
    // exception. The body below is a fixed text and does not depend on the JSON writer, which may
    // be what failed.
    try {
      reply = respond(request);
    } catch (const std::exception&) {
      // A fault of the simulator: still an answer in the envelope's shape.
      reply.status = 500;
      reply.error_code = "InternalError";
      reply.body =
          R"({"ResponseMetadata":{"Error":{"Code":"InternalError","Message":"the simulator could not answer this request"}}})";
    }
    answer.status = reply.status;
    // Moved rather than copied: a large answer is held once.
    answer.body = std::move(reply.body);
    answer.headers.emplace_back("Content-Type", "application/json");
    if (reply.status == 405) {
      // route_of is not null here, because operate throws a 405 only after it has found the route.
      // A 405 thrown before that lookup would break this line.
      answer.headers.emplace_back("Allow", std::string(route_of(request.action())->method));
    }
    log_line(request.method, request.action(), reply.status, reply.error_code);
  }
};

Simulator::Simulator(SimulatorOptions options, json::Object services, Log log)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(services), std::move(log))) {
  sim_server::ServerOptions server;
  // Read from impl_, as the `options` parameter has been moved from.
  server.tls = impl_->options.tls;
  server.port = impl_->options.port;
  // The callbacks hold a reference to the Impl on the heap rather than to the Simulator. It stays
  // valid for them because the server that keeps them is a member of that Impl.
  Impl& impl = *impl_;
  server.refused = [&impl](std::string_view request_line, int status, const std::string& code) {
    impl.log_refusal(request_line, status, code);
  };
  impl.server = std::make_unique<sim_server::LocalServer>(
      server, [&impl](const sim_server::RecordedRequest& request, sim_server::Reply& reply) {
        impl.handle(request, reply);
      });
}

// Stops the server while the Impl is still whole. After an explicit stop() this is a second call,
// so LocalServer::stop has to bear being repeated.
Simulator::~Simulator() { stop(); }

std::string Simulator::endpoint() const { return impl_->server->endpoint(); }

std::string Simulator::ca_bundle_path() const { return impl_->server->ca_bundle_path(); }

json::Object Simulator::services() const { return impl_->state.services(); }

void Simulator::stop() { impl_->server->stop(); }

}  // namespace dorv_sim
