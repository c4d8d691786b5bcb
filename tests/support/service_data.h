// What the runs of the tests work on: the service, the new image and its
// baseline; the service's actions as the fake records them; and the smallest
// configuration with which a run reaches its update.
#pragma once

#include <string>

#include "api/dorv_api.h"

namespace test_support {

inline const std::string kServiceId = "svc-1";
inline const std::string kImageUrl = "reg.example/app:v2";
inline const std::string kImageId = "img-1";
inline const std::string kBaselineValue =
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

inline const std::string kGet = dorv::kGetAction;
inline const std::string kAdd = dorv::kRegisterAction;
inline const std::string kQuery = dorv::kQueryAction;
inline const std::string kDelete = dorv::kDeleteAction;
inline const std::string kUpdate = dorv::kUpdateAction;

inline const std::string kSmallConfig =
    R"({"PrimeContainer":{"ImageUrl":"reg.example/app:v1"},"Service":{},"ReplicaCount":1,)"
    R"("CapUnitAffinity":{}})";

// The configuration with a digest, as most services have one.
inline const std::string kConfigWithDigest =
    R"({"PrimeContainer":{"ImageUrl":"reg.example/app:v1","ImageDigest":"OLD"},)"
    R"("Service":{},"ReplicaCount":1,"CapUnitAffinity":{}})";

}  // namespace test_support
