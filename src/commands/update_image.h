// The command update-image: points a confidential container service at a new
// image, with a baseline registered for it first.
#pragma once

#include <string>

#include "commands/run.h"

namespace dorv {

// Runs update-image as inputs say, with what context lends it, and writes
// into outcome as it goes, so that the caller knows at every moment what the
// service has been told. Returns once the update has been answered without
// failure. Expected failures print their line and end the run (RunEnded);
// any other failure propagates.
void wyl_update_service_image(const RunInputs& inputs, const RunContext& context,
                              RunOutcome& outcome);

}  // namespace dorv
