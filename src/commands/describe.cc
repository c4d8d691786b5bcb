#include "commands/describe.h"

#include <string>
#include <utility>

#include "api/dorv_api.h"
#include "commands/client.h"
#include "commands/compact_text.h"
#include "commands/dump.h"
#include "console/console.h"
#include "json/value.h"

namespace dorv {

namespace {

// Compact JSON is read by programs: UTF-8 whatever the locale, as the
// report of update-image is. Its texts are hidden as they are written.
void print_compact(const Console& console, const json::Value& value) {
  CompactText written;
  written.value(value, hiding_secrets(console));
  Console(stdout).print_line(std::move(written).joined());
}

}  // namespace

void describe_service(const RunInputs& inputs, const RunContext& context, RunOutcome& outcome) {
  DORVApi api = client_for(inputs, context, outcome.record);
  check_argument("service_id", inputs.service_id);
  json::Object request;
  request.set("ServiceId", inputs.service_id);
  const json::Value config = api.get_wyl_service(request);
  if (inputs.options.output == OutputMode::json) return print_compact(context.console, config);
  print_dump(context.console, "", config);
}

void describe_baseline(const RunInputs& inputs, const RunContext& context, RunOutcome& outcome) {
  DORVApi api = client_for(inputs, context, outcome.record);
  check_argument("image_id", inputs.image_id);
  const std::string ref_value = api.query_image_baseline(inputs.image_id);
  const Console& console = context.console;
  if (inputs.options.output == OutputMode::json) {
    json::Object answer;
    answer.set("ImageId", inputs.image_id);
    answer.set("RefValue", ref_value);
    answer.set("Ready", is_baseline_value(ref_value));
    return print_compact(console, answer);
  }
  console.print_line(shown(ref_value, console.secrets()));
}

}  // namespace dorv
