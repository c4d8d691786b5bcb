// The SDK core's settings that a user gives through the environment, read
// once by the entry before the command runs.
#pragma once

#include "zelmorasdkcore/configuration.h"

namespace dorv {

// ZELMORA_ENDPOINT, ZELMORA_MAX_ATTEMPTS and ZELMORA_CA_BUNDLE (each unset or
// empty for the default) over configuration. Throws
// zelmorasdkcore::ConfigurationError naming the variable whose value cannot
// be used.
void read_sdk_environment(zelmorasdkcore::Configuration& configuration);

}  // namespace dorv
