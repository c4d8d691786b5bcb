/*
 * Lays the user's environment settings over an SDK configuration and, after a transport failure,
 * words a hint about those same settings. read_sdk_environment takes values already gathered in a
 * map and fills the configuration. where_to_look later reads that configuration: a set endpoint or
 * a non-empty bundle path is how it tells a user's setting from a default.
 */
#include "cli/sdk_environment.h"

#include <string>

#include "zelmorasdkcore/configuration.h"
#include "zelmorasdkcore/endpoint.h"
#include "zelmorasdkcore/retry_policy.h"

namespace dorv {

// The settings are applied in turn, so a refused attempt count throws with the endpoint already
// stored.
void read_sdk_environment(const EnvironmentValues& environment,
                          zelmorasdkcore::Configuration& configuration) {
  if (std::string endpoint = value_of(environment, zelmorasdkcore::kEndpointVariable);
      !endpoint.empty()) {
    configuration.endpoint = zelmorasdkcore::parse_endpoint(endpoint);
  }
  if (std::string attempts = value_of(environment, zelmorasdkcore::kMaxAttemptsVariable);
      !attempts.empty()) {
    configuration.retry.max_attempts = zelmorasdkcore::parse_max_attempts(attempts);
  }
  if (std::string bundle = value_of(environment, zelmorasdkcore::kCaBundleVariable);
      !bundle.empty()) {
    // Checked before the assignment, so a refused path is not stored.
    zelmorasdkcore::check_ca_bundle(bundle);
    configuration.ca_bundle = bundle;
  }
}

std::string where_to_look(const zelmorasdkcore::TransportError& error,
                          const zelmorasdkcore::Configuration& configuration,
                          const std::string& region, const zelmorasdkcore::Secrets& secrets) {
  using zelmorasdkcore::kCaBundleVariable;
  using zelmorasdkcore::kEndpointVariable;
  using zelmorasdkcore::TransportCause;
  switch (error.cause) {
    case TransportCause::no_connection:
    case TransportCause::unknown_host:
    case TransportCause::timeout:
      // The + binds tighter than the conditional, which therefore needs its parentheses.
      return "共尝试 " + std::to_string(error.attempts) + " 次，" +
             (configuration.endpoint ? "地址来自 " + std::string(kEndpointVariable)
                                     : "地址是地区 " + secrets.redact(region) +
                                           " 的云端主机（未设置 " + kEndpointVariable + "）");
    case TransportCause::tls:
      return configuration.ca_bundle.empty()
                 ? "所信任的证书来自系统的证书库（未设置 " + std::string(kCaBundleVariable) + "）"
                 : "所信任的证书来自 " + std::string(kCaBundleVariable) + "（" +
                       secrets.redact(configuration.ca_bundle) + "）";
    default:
      return "";
  }
}

}  // namespace dorv
