// Registers a baseline for the new image and writes its value into the prime
// container, before the configuration is submitted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/console.h"
#include "api/dorv_api.h"
#include "commands/run_state.h"
#include "json/value.h"

namespace dorv {

struct ImageNameVersion {
  std::string name;     // before the last colon
  std::string version;  // after it; may be empty
  friend bool operator==(const ImageNameVersion&, const ImageNameVersion&) = default;
};

// Cut at the last colon; nullopt when the URL has none.
std::optional<ImageNameVersion> image_url_split(std::string_view image_url);

// Registers (recovering once from a conflict), waits for the baseline value
// and sets it as ImageDigest of prime_container, keeping state up to date and
// printing on console. Ends the run for a URL without a colon and for the
// failures the baseline operations handle. After a second conflict it leaves
// prime_container as it is.
void run_baseline_phase(DORVApi& api, RunState& state, const Console& console,
                        const std::string& image_url, json::Object& prime_container);

}  // namespace dorv
