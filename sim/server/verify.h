// The service's check of a request's signature, made the same way by the
// local simulator and the tests' fake service.
#pragma once

#include <chrono>
#include <string>

#include "sim/server/recorded_request.h"

namespace sim_server {

// Recomputes the signature of `request` from what was sent, with the key pair
// (ak, sk) and the region and service named in its credential scope, and
// compares it in constant time. Also checks the access key, the signed header
// list, the date and the body's hash. On failure, *why (when given) says what
// did not match.
bool verify_signature(const RecordedRequest& request, const std::string& ak, const std::string& sk,
                      std::string* why = nullptr);

// How far a request's date may be from the service's clock.
inline constexpr std::chrono::minutes kClockSkewLimit{15};

// Where a service stands, as a request's credential scope must name it.
struct ServiceScope {
  std::string region;
  std::string service;
};

// What a real service checks of a request whose signature is valid: its date
// within kClockSkewLimit of `now`, and the region and service of its
// credential scope those of `scope`. On failure, *why says which did not hold.
bool verify_scope(const RecordedRequest& request, const ServiceScope& scope,
                  std::chrono::system_clock::time_point now, std::string* why);

}  // namespace sim_server
