// Credentials, region and verbosity as given on the command line (or the
// environment), built once by the command tree's parse and read by the
// command it calls for.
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
  // The command tree always sets this from --verbose; the default only
  // matters to a record built elsewhere.
  bool verbose = true;
};

}  // namespace dorv
