#include "commands/update_image.h"

#include <string_view>
#include <utility>

#include "api/console.h"
#include "api/dorv_api.h"
#include "api/run_end.h"
#include "commands/baseline_phase.h"
#include "commands/progress_line.h"
#include "json/value.h"
#include "json/write.h"
#include "text/utf8.h"
#include "zelmorasdkcore/errors.h"
#include "zelmorasdkcore/request_mapping.h"

namespace dorv {

namespace {

constexpr char kUpdatedBefore[] = "机密容器'";
constexpr char kUpdatedMiddle[] = "'的镜像已更新为'";
constexpr char kUpdatedAfter[] = "'";

// The members sent back; the first four must be there, the rest go as null
// when absent. Every other member of the configuration is dropped.
constexpr const char* kRequiredMembers[] = {"PrimeContainer", "Service", "ReplicaCount",
                                            "CapUnitAffinity"};
constexpr const char* kOptionalMembers[] = {"Annotations", "Volumes", "UpdateStrategy"};

// What goes into every request is checked before the first one, so that a
// bad value is named as the user gave it. The region becomes part of the
// host name and the signing scope.
void check_arguments(const std::string& region, const std::string& service_id,
                     const std::string& image_url) {
  if (!zelmorasdkcore::is_dns_label(region)) {
    throw zelmorasdkcore::ConfigurationError("--region " + zelmorasdkcore::quoted(region) +
                                             " 不是" + zelmorasdkcore::kDnsLabelRule);
  }
  // Request bodies are UTF-8 JSON.
  for (const auto& [name, text] :
       {std::pair{"service_id", &service_id}, {"image_url", &image_url}}) {
    if (!text::utf8::valid(*text)) throw Failure(std::string(name) + " 不是 UTF-8 文本");
  }
}

void print_dump(const Console& console, std::string_view header, const json::Value& config) {
  console.print_line(std::string(header) + "\n" + json::write_indented(config));
}

// In the style of the client's own diagnostics: the configuration is the
// fetch's Result.
[[noreturn]] void throw_missing(const std::string& what) {
  throw Failure(std::string("GetWylService 的应答缺少") + what);
}

json::Object& prime_container_of(json::Value& config) {
  json::Value* prime_container =
      config.is_object() ? config.as_object().find("PrimeContainer") : nullptr;
  if (prime_container == nullptr || !prime_container->is_object()) {
    throw_missing("对象 Result.PrimeContainer");
  }
  return prime_container->as_object();
}

json::Object update_body(const std::string& service_id, const json::Object& config) {
  json::Object body;
  body.set("ServiceId", service_id);
  for (const char* name : kRequiredMembers) {
    const json::Value* member = config.find(name);
    if (member == nullptr) throw_missing(std::string(" Result.") + name);
    body.set(name, *member);
  }
  for (const char* name : kOptionalMembers) {
    const json::Value* member = config.find(name);
    body.set(name, member != nullptr ? *member : json::Value(nullptr));
  }
  return body;
}

}  // namespace

void wyl_update_service_image(Run& run, const std::string& service_id,
                              const std::string& image_url) {
  const ZelmoraConfig& zelmora_config = run.global_config.zelmora_config;
  const bool verbose = run.global_config.verbose;
  const Console& console = run.console;
  // DORV_SERVICE is checked as the client is made, before the arguments.
  DORVApi api = init_dorv_api(zelmora_config.ak, zelmora_config.sk, zelmora_config.region, verbose,
                              run.sdk, console);
  check_arguments(zelmora_config.region, service_id, image_url);
  ProgressLine progress(run.progress, console);
  api.observe_poll(progress.observer());

  json::Object request;
  request.set("ServiceId", service_id);
  json::Value config = api.get_wyl_service(request);
  if (verbose) print_dump(console, "Old service config:", config);

  json::Object& prime_container = prime_container_of(config);
  prime_container.set("ImageUrl", image_url);
  if (verbose) print_dump(console, "New service config:", config);

  run_baseline_phase(api, run.state, console, image_url, prime_container);

  const json::Object body = update_body(service_id, config.as_object());
  run.state.started(RunState::Change::update);
  api.update_wyl_service_config(body);
  run.state.made(RunState::Change::update);
  // The user's own text as given, but a control character in it must not
  // break the line or drive the terminal.
  console.print_line(kUpdatedBefore + escape_control(service_id) + kUpdatedMiddle +
                     escape_control(image_url) + kUpdatedAfter);
}

}  // namespace dorv
