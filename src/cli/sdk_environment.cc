#include "cli/sdk_environment.h"

#include <cstdlib>
#include <string>

#include "api/sdk.h"

namespace dorv {

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

}  // namespace

void read_sdk_environment(zelmorasdkcore::Configuration& configuration) {
  if (std::string endpoint = environment("ZELMORA_ENDPOINT"); !endpoint.empty()) {
    configuration.endpoint = zelmorasdkcore::parse_endpoint(endpoint);
  }
  if (std::string attempts = environment("ZELMORA_MAX_ATTEMPTS"); !attempts.empty()) {
    configuration.retry.max_attempts = zelmorasdkcore::parse_max_attempts(attempts);
  }
  if (std::string bundle = environment("ZELMORA_CA_BUNDLE"); !bundle.empty()) {
    zelmorasdkcore::check_ca_bundle(bundle);
    configuration.ca_bundle = bundle;
  }
}

}  // namespace dorv
