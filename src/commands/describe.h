// The commands that only look at the service, after any outcome of
// update-image: describe-service and describe-baseline. Each sends one
// request and changes nothing.
#pragma once

#include "commands/run.h"

namespace dorv {

// One GetWylService for inputs.service_id: the configuration (Result) on
// standard output as the indented dump of --verbose, or with --output json
// as one line of compact JSON. Any failure propagates.
void describe_service(const RunInputs& inputs, const RunContext& context, RunOutcome& outcome);

// One baseline query for inputs.image_id, no wait: the RefValue as the
// service gives it (the value, or a state such as status=processing), or with
// --output json one line {"ImageId":…,"RefValue":…,"Ready":…}, Ready saying
// whether it is the value. Any failure, an error answer too, propagates.
void describe_baseline(const RunInputs& inputs, const RunContext& context, RunOutcome& outcome);

}  // namespace dorv
