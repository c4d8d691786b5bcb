// The services the simulator starts with.
#pragma once

#include <string>

#include "json/value.h"

namespace dorv_sim {

inline constexpr char kDemoServiceId[] = "svc-demo";

// One service, kDemoServiceId, configured as a small web service would be.
json::Object demo_services();

// A JSON file holding an object that maps each ServiceId to its configuration
// (an object). A configuration without ServiceId gets it as its first member;
// one whose ServiceId differs from its name is refused. std::runtime_error
// names the file and the fault.
json::Object read_seed_file(const std::string& path);

}  // namespace dorv_sim
