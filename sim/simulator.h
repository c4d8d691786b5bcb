// A local stand-in for the DORV service: its API over HTTPS (or HTTP) on
// 127.0.0.1, every request's signature checked against one key pair, the
// state in memory.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "environment/environment.h"
#include "json/value.h"
#include "sim/service_state.h"

namespace dorv_sim {

inline constexpr char kApiVersion[] = "2024-12-24";
// Made up for local use; the simulator prints them so that they can be pasted.
inline constexpr char kDefaultAk[] = "AKSIMLOCAL0000000001";
inline constexpr char kDefaultSk[] = "sim-local-secret-key-0000000000000001";

// An error answer given instead of serving a request, for trying a client's
// failure roads.
struct InjectedError {
  int status = 500;
  std::string code;
};

// The first `count` requests of `action` are answered with `error`.
struct Throttle {
  std::string action;
  InjectedError error;
  int count = 0;
};

struct SimulatorOptions {
  bool tls = true;
  int port = 0;  // 0 picks a free one
  std::string ak = kDefaultAk;
  std::string sk = kDefaultSk;
  // Where it stands, as every request's credential scope must name it; the
  // tool's defaults.
  std::string region = dorv::kDefaultRegion;
  std::string service = dorv::kDefaultService;
  // The service's clock, which a request's date must be near.
  std::function<std::chrono::system_clock::time_point()> clock = std::chrono::system_clock::now;
  StateOptions state;
  std::optional<InjectedError> fail_update;  // the answer to every update
  std::vector<Throttle> throttles;           // at most one per action
};

// The forms of the command line: "STATUS[:CODE]", STATUS from 400 to 599 and
// CODE of letters, digits and dots (by default one that fits the status); and
// "ACTION:STATUS:COUNT", ACTION one of the API's, STATUS 429 or 503, COUNT at
// least 1. std::invalid_argument says what is wrong.
InjectedError parse_injected_error(std::string_view text);
Throttle parse_throttle(std::string_view text);

// Receives one line per request: method, action, status and, for a refusal,
// the error code; never a key or a signature. Called on server threads, one
// call at a time.
using Log = std::function<void(const std::string& line)>;

class Simulator {
 public:
  // services: ServiceId → configuration. Serves when it returns;
  // std::runtime_error when it cannot listen.
  Simulator(SimulatorOptions options, json::Object services, Log log = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  std::string endpoint() const;        // "https://127.0.0.1:PORT"
  std::string ca_bundle_path() const;  // "" without TLS
  json::Object services() const;       // the configurations as they are now

  // Finishes the requests in progress and serves no more.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dorv_sim
