/*
 * Builds the map of services the simulator begins with, either from a literal compiled in or from
 * a JSON file. Both routes give the same shape: an object whose member names are service ids and
 * whose values are configurations carrying a ServiceId equal to that name. The file route checks
 * this as it copies, and a fault goes through refuse(), which throws, so a caller gets a whole map
 * or an exception.
 */
#include "sim/seed.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "json/parse.h"
#include "text/escape.h"
#include "zelmorasdkcore/signer.h"

namespace dorv_sim {
namespace {

// Status and CreateTime are members the tool does not send back; the update
// must keep them.
constexpr const char* kDemoConfiguration = R"({
  "ServiceId": "svc-demo",
  "ServiceName": "demo-web",
  "Status": "Running",
  "CreateTime": "2025-01-06T08:00:00Z",
  "PrimeContainer": {
    "Name": "web",
    "ImageUrl": "cr.example.com/demo/web:1.0.0",
    "ImageDigest": "",
    "Command": ["/app/server"],
    "Args": ["--listen", "0.0.0.0:8080"],
    "Envs": [{"Key": "LOG_LEVEL", "Value": "info"}, {"Key": "REGION_NAME", "Value": "演示区"}],
    "Ports": [{"ContainerPort": 8080, "Protocol": "TCP"}],
    "Resources": {"Cpu": 2, "MemoryMiB": 4096}
  },
  "Service": {"Type": "ClusterIP", "Ports": [{"Port": 80, "TargetPort": 8080, "Protocol": "TCP"}]},
  "ReplicaCount": 2,
  "CapUnitAffinity": {"CapUnitType": "confidential.large", "Zones": ["zone-a", "zone-b"]},
  "Annotations": {"team": "web", "description": "演示服务"},
  "Volumes": [{"Name": "config", "ConfigMapName": "web-config", "MountPath": "/etc/web"}],
  "UpdateStrategy": {"Type": "RollingUpdate", "MaxSurge": 1, "MaxUnavailable": 0}
})";

[[noreturn]] void refuse(const std::string& path, const std::string& fault) {
  throw std::runtime_error("seed file " + path + ": " + fault);
}

}  // namespace

json::Object demo_services() {
  json::Object configuration = json::parse(kDemoConfiguration).as_object();
  // The digest the simulator itself would compute for the image.
  json::Object& container = configuration.find("PrimeContainer")->as_object();
  // The hash is taken over the text of ImageUrl, "cr.example.com/demo/web:1.0.0", not over any
  // image content. The results of find() are used unchecked because the literal above holds both
  // members.
  container.set("ImageDigest",
                zelmorasdkcore::sha256_hex(std::string(container.find("ImageUrl")->as_string())));
  json::Object services;
  services.set(kDemoServiceId, std::move(configuration));
  return services;
}

json::Object read_seed_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) refuse(path, std::string("cannot be read: ") + std::strerror(errno));
  json::Value seed;
  try {
    seed = json::parse(in);
  } catch (const json::ParseError& error) {
    refuse(path, error.what());
  }
  if (!seed.is_object()) refuse(path, "not an object mapping each ServiceId to its configuration");
  json::Object services;
  for (const json::Member& member : seed.as_object()) {
    if (!member.value.is_object()) {
      // The name comes from the file and may hold control characters such as a newline, so it is
      // escaped before it enters the message.
      refuse(path,
             "the configuration of '" + text::escape_control(member.name) + "' is not an object");
    }
    // For a member named "a": without a ServiceId it is given "a", with ServiceId "a" it is taken
    // as it stands, and with ServiceId "b" the whole file is refused.
    const json::Value* service_id = member.value.as_object().find("ServiceId");
    if (service_id == nullptr) {
      json::Object configuration;
      configuration.set("ServiceId", member.name);
      // Building a new object, rather than adding to a copy, puts ServiceId ahead of the members
      // copied here.
      for (const json::Member& inner : member.value.as_object()) {
        configuration.set(inner.name, inner.value);
      }
      services.set(member.name, std::move(configuration));
    } else if (*service_id == json::Value(member.name)) {
      services.set(member.name, member.value);
    } else {
      refuse(path, "the configuration of '" + text::escape_control(member.name) +
                       "' has another ServiceId");
    }
  }
  return services;
}

}  // namespace dorv_sim
