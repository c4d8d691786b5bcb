#include "commands/update_image.h"

#include <unistd.h>

#include <iostream>
#include <string_view>
#include <utility>

#include "api/console.h"
#include "api/dorv_api.h"
#include "api/sdk.h"
#include "api/utf8.h"
#include "commands/baseline_phase.h"
#include "commands/progress_line.h"
#include "commands/run_state.h"
#include "json/value.h"
#include "json/write.h"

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
// bad value is named as the user gave it. DORV_SERVICE and the region become
// part of the host name and the signing scope.
void check_settings(const std::string& region, const std::string& service_id,
                    const std::string& image_url) {
  using zelmorasdkcore::ConfigurationError;
  using zelmorasdkcore::quoted;
  const std::string service = DORVApi::_get_dorv_service();
  if (!zelmorasdkcore::is_dns_label(service)) {
    throw ConfigurationError("DORV_SERVICE " + quoted(service) + " is not " +
                             zelmorasdkcore::kDnsLabelRule);
  }
  if (!zelmorasdkcore::is_dns_label(region)) {
    throw ConfigurationError("--region " + quoted(region) + " is not " +
                             zelmorasdkcore::kDnsLabelRule);
  }
  // Request bodies are UTF-8 JSON.
  for (const auto& [name, text] :
       {std::pair{"service_id", &service_id}, {"image_url", &image_url}}) {
    if (!utf8::valid(*text)) throw Failure(std::string(name) + " 不是 UTF-8 文本");
  }
}

void print_dump(std::string_view header, const json::Value& config) {
  print_line(std::string(header) + "\n" + json::write_indented(config));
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

void wyl_update_service_image(const GlobalConfig& global_config, const std::string& service_id,
                              const std::string& image_url) {
  const ZelmoraConfig& zelmora_config = global_config.zelmora_config;
  check_settings(zelmora_config.region, service_id, image_url);
  // A person at a terminal sees the baseline wait go on; the debug log of
  // --verbose has standard error to itself.
  ProgressLine progress(std::cerr, !global_config.verbose && isatty(STDERR_FILENO) == 1);
  DORVApi api = init_dorv_api(zelmora_config.ak, zelmora_config.sk, zelmora_config.region,
                              global_config.verbose);
  api.observe_poll(progress.observer());

  json::Object request;
  request.set("ServiceId", service_id);
  json::Value config = api.get_wyl_service(request);
  if (global_config.verbose) print_dump("Old service config:", config);

  json::Object& prime_container = prime_container_of(config);
  prime_container.set("ImageUrl", image_url);
  if (global_config.verbose) print_dump("New service config:", config);

  run_baseline_phase(api, image_url, prime_container);

  const json::Object body = update_body(service_id, config.as_object());
  run_state().started(RunState::Change::update);
  api.update_wyl_service_config(body);
  run_state().made(RunState::Change::update);
  // The user's own text as given, but a control character in it must not
  // break the line or drive the terminal.
  print_line(kUpdatedBefore + escape_control(service_id) + kUpdatedMiddle +
             escape_control(image_url) + kUpdatedAfter);
}

}  // namespace dorv
