// How a resource path, the region and a call's query pairs become the place a
// request goes to and the scope it is signed for. Pure: no environment, no I/O.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelmorasdkcore {

struct Endpoint {
  std::string scheme;     // "https" or "http"
  std::string authority;  // host[:port] as sent in Host; no port when it is the scheme's default
  std::string base_url() const { return scheme + "://" + authority; }
};

// The form of a service or region, which go into the host name and the
// signing scope; kDnsLabelRule says it in words for a message.
bool is_dns_label(const std::string& text);
inline constexpr const char* kDnsLabelRule =
    "一个 DNS 标签（1 到 63 个 ASCII 字母、数字或 '-'，不以 '-' 开头或结尾）";

// A value of ZELMORA_ENDPOINT: scheme://host[:port], optionally one trailing
// '/'. Throws ConfigurationError naming the variable for anything else.
Endpoint parse_endpoint(const std::string& text);

struct MappedRequest {
  std::string action;
  std::string service;  // the scope's service, from the resource path
  std::string region;
  Endpoint endpoint;
  std::vector<std::pair<std::string, std::string>> query;  // Action, Version, the call's; decoded
  std::string target;  // "/?Action=..&Version=..[&name=value...]", encoded
  std::string url() const { return endpoint.base_url() + target; }
};

// resource_path is "/{action}/{version}/{service}/{method}/{content_type}/".
// Throws ConfigurationError for a resource path of another form and for a
// service or region that is not one DNS label, also when endpoint is given.
MappedRequest map_request(const std::string& resource_path, const std::string& region,
                          const std::optional<Endpoint>& endpoint,
                          const std::vector<std::pair<std::string, std::string>>& query_params);

}  // namespace zelmorasdkcore
