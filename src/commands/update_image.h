// The command update-image: points a confidential container service at a new
// image, with a baseline registered for it first.
#pragma once

#include <string>

#include "commands/run.h"

namespace dorv {

// Returns only once the update has been answered without failure. Expected
// failures print their line and end the run (RunEnded); any other failure
// propagates. run.state says at every moment what the service has been told.
void wyl_update_service_image(Run& run, const std::string& service_id,
                              const std::string& image_url);

}  // namespace dorv
