#include "cli/sdk_environment.h"

#include <cstdlib>
#include <string>

#include "zelmorasdkcore/configuration.h"
#include "zelmorasdkcore/endpoint.h"
#include "zelmorasdkcore/retry_policy.h"

namespace dorv {

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

}  // namespace

void read_sdk_environment(zelmorasdkcore::Configuration& configuration) {
  if (std::string endpoint = environment(zelmorasdkcore::kEndpointVariable); !endpoint.empty()) {
    configuration.endpoint = zelmorasdkcore::parse_endpoint(endpoint);
  }
  if (std::string attempts = environment(zelmorasdkcore::kMaxAttemptsVariable); !attempts.empty()) {
    configuration.retry.max_attempts = zelmorasdkcore::parse_max_attempts(attempts);
  }
  if (std::string bundle = environment(zelmorasdkcore::kCaBundleVariable); !bundle.empty()) {
    zelmorasdkcore::check_ca_bundle(bundle);
    configuration.ca_bundle = bundle;
  }
}

}  // namespace dorv
