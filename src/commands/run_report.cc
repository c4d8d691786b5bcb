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

// An object of the report's own member names, ASCII that JSON writes as it
// is, written a member at a time so that write_value can write each value
// with or without the filter of outside texts.
template <typename WriteValue>
void write_object(CompactText& line, const json::Object& object, const WriteValue& write_value) {
  const char* separator = "{\"";
  for (const json::Member& member : object) {
    line.own(separator);
    line.own(member.name);
    line.own("\":");
    write_value(member);
    separator = ",\"";
  }
  line.own("}");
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
  // What came from outside is hidden; the report's own member names and
  // fixed values stay as they are, whatever the key.
  const auto outside = [&redact](const std::string& text) { return as_utf8(redact(text)); };
  const auto outside_or_null = [&outside](const std::optional<std::string>& text) {
    return text ? json::Value(outside(*text)) : json::Value(nullptr);
  };
  RunRecord& record = outcome.record;
  json::Object report;
  report.set("ServiceId", outside(inputs.service_id));
  report.set("ImageUrl", outside(inputs.image_url));
  const std::optional<ImageNameVersion> parts = image_url_split(inputs.image_url);
  report.set("ImageName", parts ? json::Value(outside(parts->name)) : nullptr);
  report.set("ImageVersion", parts ? json::Value(outside(parts->version)) : nullptr);
  report.set("Status", exit_code(end.status));
  report.set("Outcome", outcome_name(end.status, inputs.options.dry_run, record.baseline_skipped));
  json::Value baseline = nullptr;
  if (record.image_id) {
    json::Object registered;
    registered.set("ImageId", outside(*record.image_id));
    registered.set("Value", outside_or_null(record.baseline_value));
    baseline = std::move(registered);
  }
  report.set("Baseline", std::move(baseline));
  report.set("Previous", record.previous ? *record.previous : nullptr);
  report.set("Service", service_changes(outcome.state));
  // Its secrets were hidden as the run's last line was made.
  report.set("Message", end.message ? json::Value(as_utf8(*end.message)) : nullptr);
  json::Value error = error_of(outcome.record, end.status);
  if (json::Value* id = error.is_object() ? error.as_object().find("RequestId") : nullptr;
      id != nullptr && id->is_string()) {
    *id = outside(std::string(id->as_string()));
  }
  report.set("Error", std::move(error));
  report.set("Requests", record.requests);
  report.set("Seconds", static_cast<double>(end.elapsed.count()) / 1000.0);
  // The bodies of a dry run go last, moved in, and are gone before the line is
  // joined, so that a large configuration is not held beside the whole line.
  if (record.would) {
    report.set("Would", std::move(*record.would));
    record.would.reset();
  }
  // Previous and Would are objects of the report's own names whose values
  // are the service's (member names too): each text of those hidden on its
  // own as the line is written, rather than in a copy first. A surrogate
  // alone in them goes back as the escape it came in, as in the update.
  const json::TextFilter outside_text = [&redact](std::string_view text) {
    std::string hidden = redact(std::string(text));
    if (text::utf8::valid_allowing_surrogates(hidden)) return hidden;
    return as_utf8(std::move(hidden));
  };
  CompactText line;
  {
    const json::Object written(std::move(report));
    write_object(line, written, [&](const json::Member& member) {
      if ((member.name == "Previous" || member.name == "Would") && member.value.is_object()) {
        return write_object(line, member.value.as_object(), [&](const json::Member& previous) {
          line.value(previous.value, outside_text);
        });
      }
      line.value(member.value);
    });
  }
  return std::move(line).joined();
}

}  // namespace dorv
