#include "commands/update_image.h"

#include <optional>
#include <string_view>
#include <utility>

#include "api/dorv_api.h"
#include "commands/baseline_phase.h"
#include "commands/change_request.h"
#include "commands/client.h"
#include "commands/compact_text.h"
#include "commands/dump.h"
#include "console/console.h"
#include "console/run_end.h"
#include "json/value.h"
#include "json/write.h"
#include "text/utf8.h"
#include "zelmorasdkcore/errors.h"
#include "zelmorasdkcore/redaction.h"

namespace dorv {

namespace {

constexpr char kUpdatedBefore[] = "机密容器'";
constexpr char kUpdatedMiddle[] = "'的镜像已更新为'";
constexpr char kUpdatedAfter[] = "'";
constexpr char kWouldRegister[] = "将发送的基线注册请求：";
constexpr char kWouldUpdate[] =
    "将发送的配置更新请求（ImageDigest 保留获取到的值：新的基线值要等待之后才有）：";

// The members sent back; the first four must be there, the rest go as null
// when absent. Every other member of the configuration is dropped.
constexpr const char* kRequiredMembers[] = {"PrimeContainer", "Service", "ReplicaCount",
                                            "CapUnitAffinity"};
constexpr const char* kOptionalMembers[] = {"Annotations", "Volumes", "UpdateStrategy"};

// In the style of the client's own diagnostics: the configuration is the
// fetch's Result.
[[noreturn]] void throw_missing(const std::string& what) {
  throw Failure(std::string(kGetAction) + " 的应答缺少" + what);
}

json::Object& prime_container_of(json::Value& config) {
  json::Value* prime_container =
      config.is_object() ? config.as_object().find("PrimeContainer") : nullptr;
  if (prime_container == nullptr || !prime_container->is_object()) {
    throw_missing("对象 Result.PrimeContainer");
  }
  return prime_container->as_object();
}

// ImageUrl and ImageDigest of the fetched configuration, each null when
// absent: what a run back to the old image needs.
json::Value previous_of(const json::Value& config) {
  const json::Value* prime_container =
      config.is_object() ? config.as_object().find("PrimeContainer") : nullptr;
  json::Object previous;
  for (const char* name : {"ImageUrl", "ImageDigest"}) {
    const json::Value* member = prime_container != nullptr && prime_container->is_object()
                                    ? prime_container->as_object().find(name)
                                    : nullptr;
    previous.set(name, member != nullptr ? *member : json::Value(nullptr));
  }
  return previous;
}

// The members are moved out of the configuration, which is used up: a large
// configuration is not held twice, and what is dropped goes with it.
json::Value update_body(const std::string& service_id, json::Value config) {
  json::Object& members = config.as_object();
  json::Object body;
  body.set("ServiceId", service_id);
  for (const char* name : kRequiredMembers) {
    json::Value* member = members.find(name);
    if (member == nullptr) throw_missing(std::string(" Result.") + name);
    body.set(name, std::move(*member));
  }
  for (const char* name : kOptionalMembers) {
    json::Value* member = members.find(name);
    body.set(name, member != nullptr ? std::move(*member) : json::Value(nullptr));
  }
  return body;
}

// The configuration may hold a secret, echoed by the service: hidden in each
// text of the body as written, before its control characters are escaped.
// Each text replaces the one before it, and the last goes once the console
// holds it, so that a large body is not held many times over.
void print_body(const Console& console, const json::Value& body) {
  CompactText written;
  written.value(body, hiding_secrets(console));
  std::string text = std::move(written).joined();
  text = escape_control(text);
  Console::Text line(console);
  line.append(text);
  std::string().swap(text);  // its room goes too, which an assignment would keep
  line.end();
}

// What a real run would send, built as it would be, so that it ends the same
// way before either would go out; the configuration is used up.
void show_what_would_be_sent(const RunInputs& inputs, const Console& console, RunRecord& record,
                             json::Value config) {
  json::Object would;
  would.set("Registration",
            registration_body(inputs.image_url, image_url_parts_or_end(console, inputs.image_url)));
  would.set("Update", update_body(inputs.service_id, std::move(config)));
  const json::Value& shown = record.would.emplace(std::move(would));
  console.print_line(kWouldRegister);
  print_body(console, *shown.as_object().find("Registration"));
  console.print_line(kWouldUpdate);
  print_body(console, *shown.as_object().find("Update"));
}

}  // namespace

void wyl_update_service_image(const RunInputs& inputs, const RunContext& context,
                              RunOutcome& outcome) {
  const std::string& service_id = inputs.service_id;
  const std::string& image_url = inputs.image_url;
  const bool verbose = inputs.global_config.verbose;
  const Console& console = context.console;
  // DORV_SERVICE is checked as the client is made, before the arguments.
  DORVApi api = client_for(inputs, context, outcome.record);
  check_argument("service_id", service_id);
  check_argument("image_url", image_url);

  json::Object request;
  request.set("ServiceId", service_id);
  json::Value config = api.get_wyl_service(request);
  outcome.record.previous = previous_of(config);
  if (verbose) print_dump(console, "Old service config:", config);

  json::Object& prime_container = prime_container_of(config);
  prime_container.set("ImageUrl", image_url);
  if (verbose) print_dump(console, "New service config:", config);
  if (inputs.options.dry_run) {
    return show_what_would_be_sent(inputs, console, outcome.record, std::move(config));
  }

  run_baseline_phase(api, inputs, context, outcome);
  if (const std::optional<std::string>& value = outcome.record.baseline_value) {
    prime_container.set("ImageDigest", *value);
  }

  json::Value body = update_body(service_id, std::move(config));
  request_change(api, outcome.state, RunState::Change::update, [&] {
    api.update_wyl_service_config(std::move(body));
    return RunState::Outcome::made;
  });
  tell_made(context.progress, RunState::Change::update);
  // The user's own text as given, but a control character in it must not
  // break the line or drive the terminal; the secrets are hidden in it alone.
  const zelmorasdkcore::Secrets& secrets = console.secrets();
  console.print_line(kUpdatedBefore + shown(service_id, secrets) + kUpdatedMiddle +
                     shown(image_url, secrets) + kUpdatedAfter);
}

}  // namespace dorv
