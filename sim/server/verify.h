// The service's check of a request's signature, made the same way by the
// local simulator and the tests' fake service.
#pragma once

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

}  // namespace sim_server
