// Registers a baseline for the new image and writes its value into the prime
// container, before the configuration is submitted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/dorv_api.h"
#include "commands/run.h"
#include "console/console.h"
#include "json/value.h"

namespace dorv {

struct ImageNameVersion {
  std::string name;     // before the last colon
  std::string version;  // after it; may be empty
  friend bool operator==(const ImageNameVersion&, const ImageNameVersion&) = default;
};

// Cut at the last colon; nullopt when the URL has none.
std::optional<ImageNameVersion> image_url_split(std::string_view image_url);

// The body of the registration of image_url, cut as parts says.
json::Object registration_body(const std::string& image_url, const ImageNameVersion& parts);

// Cut at the last colon, or the run ends with its line as a refused
// registration would.
ImageNameVersion image_url_parts_or_end(const Console& console, const std::string& image_url);

// Registers a baseline for inputs.image_url (recovering once from a
// conflict) and waits for its value, keeping outcome up to date and printing
// on context.console; the value, once it came, is outcome.record's
// baseline_value. Ends the run for a URL without a colon, for the failures
// the baseline operations handle and for a wait that reached its limit
// (status 4). After a second conflict it leaves no value, or ends the run
// (status 5) when a new baseline is required.
void run_baseline_phase(DORVApi& api, const RunInputs& inputs, const RunContext& context,
                        RunOutcome& outcome);

}  // namespace dorv
