#include "commands/run_report.h"

#include <string>
#include <string_view>
#include <utility>

#include "commands/baseline_phase.h"
#include "commands/compact_text.h"
#include "console/console.h"
#include "text/utf8.h"

namespace dorv {

namespace {

using Redact = std::function<std::string(std::string)>;

// The texts of the report are UTF-8 JSON strings; an argument that is not
// UTF-8 (a run that refused it) shows its bytes as the lines do.
std::string as_utf8(const std::string& text) {
  return text::utf8::valid(text) ? text : escape_control(text);
}

json::Value known(std::optional<bool> made) { return made ? json::Value(*made) : nullptr; }

template <typename T>
json::Value or_null(const std::optional<T>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

// The request that ended a failed run. A failure of the tool's own (an image
// URL without a version, a member missing) has no action, nor has a run that
// its wait's limit or a signal ended.
json::Value error_of(const RunRecord& record, ExitStatus status) {
  if (status == ExitStatus::success) return nullptr;
  const std::optional<RequestError>& failed = record.failed_request;
  const bool by_request =
      failed && (status == ExitStatus::refused || status == ExitStatus::failure ||
                 status == ExitStatus::baseline_required);
  json::Object error;
  error.set("Action", by_request ? json::Value(failed->action) : nullptr);
  error.set("HttpStatus", by_request ? or_null(failed->http_status) : nullptr);
  error.set("Code", by_request ? or_null(failed->code) : nullptr);
  error.set("RequestId", by_request ? or_null(failed->request_id) : nullptr);
  error.set("Retryable", by_request && failed->retryable);
  error.set("Attempts", by_request ? json::Value(failed->attempts) : nullptr);
  return error;
}

}  // namespace

std::string_view outcome_name(ExitStatus status, bool dry_run, bool baseline_skipped) {
  switch (status) {
    case ExitStatus::success:
      if (dry_run) return "dry-run";
      return baseline_skipped ? "baseline-skipped" : "updated";
    case ExitStatus::refused:
      return "refused";
    case ExitStatus::usage:  // a usage error has no report; listed for the switch
    case ExitStatus::failure:
      return "failed";
    case ExitStatus::timed_out:
      return "timed-out";
    case ExitStatus::baseline_required:
      return "baseline-required";
    case ExitStatus::hangup:
    case ExitStatus::interrupt:
    case ExitStatus::terminate:
      return "interrupted";
  }
  return "failed";  // not one of the statuses
}

json::Value service_changes(const RunState& state) {
  using Change = RunState::Change;
  json::Object service;
  service.set("BaselineDeleted", known(state.made_change(Change::deletion)));
  service.set("BaselineRegistered", known(state.made_change(Change::registration)));
  service.set("ConfigurationUpdated", known(state.made_change(Change::update)));
  return service;
}

std::string report_line(const RunInputs& inputs, RunOutcome& outcome, const RunEnd& end,
                        const Redact& redact) {
  RunRecord& record = outcome.record;
  json::Object report;
  report.set("ServiceId", inputs.service_id);
  report.set("ImageUrl", inputs.image_url);
  const std::optional<ImageNameVersion> parts = image_url_split(inputs.image_url);
  report.set("ImageName", parts ? json::Value(parts->name) : nullptr);
  report.set("ImageVersion", parts ? json::Value(parts->version) : nullptr);
  report.set("Status", exit_code(end.status));
  report.set("Outcome", outcome_name(end.status, inputs.options.dry_run, record.baseline_skipped));
  json::Value baseline = nullptr;
  if (record.image_id) {
    json::Object registered;
    registered.set("ImageId", *record.image_id);
    registered.set("Value", or_null(record.baseline_value));
    baseline = std::move(registered);
  }
  report.set("Baseline", std::move(baseline));
  report.set("Previous", record.previous ? *record.previous : nullptr);
  report.set("Service", service_changes(outcome.state));
  report.set("Message", or_null(end.message));
  report.set("Error", error_of(outcome.record, end.status));
  report.set("Requests", record.requests);
  report.set("Seconds", static_cast<double>(end.elapsed.count()) / 1000.0);
  // Every text hidden on its own, member names too (a configuration's come
  // from the service), as the line is written rather than in a copy first.
  // The bodies of a dry run go last, moved in, and are gone before the line is
  // joined, so that a large configuration is not held beside the whole line.
  if (record.would) {
    report.set("Would", std::move(*record.would));
    record.would.reset();
  }
  CompactText line;
  {
    const json::Value written(std::move(report));
    line.value(written,
               [&redact](std::string_view text) { return as_utf8(redact(std::string(text))); });
  }
  return std::move(line).joined();
}

}  // namespace dorv
