// The run context: credentials, region and verbosity as given on the command
// line, built once by the root command and read by the command it runs.
#pragma once

#include <string>

namespace dorv {

struct ZelmoraConfig {
  std::string ak;
  std::string sk;
  std::string region;
};

struct GlobalConfig {
  ZelmoraConfig zelmora_config;
  // The root command always sets this from --verbose; the default only
  // matters to a record built elsewhere.
  bool verbose = true;
};

}  // namespace dorv
