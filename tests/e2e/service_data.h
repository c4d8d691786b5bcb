// The service's actions as the fake records them, and the smallest
// configuration with which a run reaches its update.
#pragma once

#include <string>

namespace e2e {

inline const std::string kGet = "GetWylService";
inline const std::string kAdd = "AddTovMyBaseline";
inline const std::string kQuery = "GetTovMyBaseline";
inline const std::string kDelete = "DeleteTovMyBaseline";
inline const std::string kUpdate = "UpdateWylServiceConfig";

inline const std::string kSmallConfig =
    R"({"PrimeContainer":{"ImageUrl":"reg.example/app:v1"},"Service":{},"ReplicaCount":1,)"
    R"("CapUnitAffinity":{}})";

}  // namespace e2e
