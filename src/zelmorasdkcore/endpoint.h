// Where a client's requests go, when it is not the cloud's own endpoint.
#pragma once

#include <string>

namespace zelmorasdkcore {

struct Endpoint {
  std::string scheme;     // "https" or "http"
  std::string authority;  // host[:port] as sent in Host; no port when it is the scheme's default
  std::string base_url() const { return scheme + "://" + authority; }
};

// The variable a program takes the endpoint from.
inline constexpr char kEndpointVariable[] = "ZELMORA_ENDPOINT";

// A value of kEndpointVariable: scheme://host[:port], optionally one trailing
// '/'; http only for a loopback host (localhost, 127.0.0.0/8, ::1). Throws
// ConfigurationError naming the variable for anything else.
Endpoint parse_endpoint(const std::string& text);

}  // namespace zelmorasdkcore
