// Where a client's requests go, when it is not the cloud's own endpoint.
#pragma once

#include <string>

namespace zelmorasdkcore {

struct Endpoint {
  std::string scheme;     // "https" or "http"
  std::string authority;  // host[:port] as sent in Host; no port when it is the scheme's default
  std::string base_url() const { return scheme + "://" + authority; }
};

// A value of ZELMORA_ENDPOINT: scheme://host[:port], optionally one trailing
// '/'. Throws ConfigurationError naming the variable for anything else.
Endpoint parse_endpoint(const std::string& text);

}  // namespace zelmorasdkcore
