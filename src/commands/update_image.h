// The command update-image: points a confidential container service at a new
// image, with a baseline registered for it first.
#pragma once

#include <string>

#include "cli/global_config.h"

namespace dorv {

// Returns only once the update has been answered without failure. Expected
// failures print their line and end the run (RunEnded); any other failure
// propagates.
void wyl_update_service_image(const GlobalConfig& global_config, const std::string& service_id,
                              const std::string& image_url);

}  // namespace dorv
