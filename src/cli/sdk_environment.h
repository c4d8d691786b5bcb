// The SDK core's settings that a user gives through the environment, read
// once by the entry before the command runs.
#pragma once

#include <string>

#include "cli/terminal_text.h"
#include "zelmorasdkcore/configuration.h"
#include "zelmorasdkcore/errors.h"

namespace dorv {

// ZELMORA_ENDPOINT, ZELMORA_MAX_ATTEMPTS and ZELMORA_CA_BUNDLE of environment
// (each unset or empty for the default) over configuration. Throws
// zelmorasdkcore::ConfigurationError naming the variable whose value cannot
// be used.
void read_sdk_environment(const EnvironmentValues& environment,
                          zelmorasdkcore::Configuration& configuration);

// Where to look after a request got no whole answer, for its diagnostic: for
// no connection (no name, refused) or a time-out, the attempts made and where the address came
// from (ZELMORA_ENDPOINT, else the cloud's host for region); for a TLS
// failure, where the trusted certificates came from (ZELMORA_CA_BUNDLE, else
// the system's store). Empty for any other cause. The secrets are hidden in
// the region and the bundle's path alone.
std::string where_to_look(const zelmorasdkcore::TransportError& error,
                          const zelmorasdkcore::Configuration& configuration,
                          const std::string& region, const zelmorasdkcore::Secrets& secrets);

}  // namespace dorv
