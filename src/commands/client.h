// The client a command of the run talks to the service with, and the check
// of what the command line gives its requests.
#pragma once

#include <string>

#include "api/dorv_api.h"
#include "commands/run.h"

namespace dorv {

// Its key pair, region and debug from the inputs, every other setting from
// the context, and the requests counted in record with the last one's
// failure. Throws zelmorasdkcore::ConfigurationError for a DORV_SERVICE that
// cannot be used, before any request.
DORVApi client_for(const RunInputs& inputs, const RunContext& context, RunRecord& record);

// Request bodies are UTF-8 JSON: what goes into them is checked before the
// first request, so that a bad value is named as the user gave it. Throws
// Failure naming the argument.
void check_argument(const char* name, const std::string& text);

}  // namespace dorv
