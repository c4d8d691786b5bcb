// The scenarios of the baseline phase: the answers that lead a run down each
// of its roads, and what the run then prints, sends and ends with.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fake_service/fake_service.h"
#include "support/service_data.h"

namespace test_support {

struct BaselineScenario {
  const char* name;
  std::vector<std::pair<std::string, fake_service::Answer>> answers = {};  // before the defaults
  int status;
  std::vector<std::string> lines;
  std::vector<std::string> actions;
  std::string digest_sent = kBaselineValue;  // ImageDigest of an update sent
  std::string failure = "";                  // in the failure of status 3
  std::string config = kConfigWithDigest;
};

const std::vector<BaselineScenario>& baseline_scenarios();
// The scenario of that name; throws std::invalid_argument for another.
const BaselineScenario& baseline_scenario(const std::string& name);

}  // namespace test_support
