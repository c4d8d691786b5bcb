// How a resource path, the region and a call's query pairs become the place a
// request goes to and the scope it is signed for. Pure: no environment, no I/O.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zelmorasdkcore/dns_label.h"
#include "zelmorasdkcore/endpoint.h"

namespace zelmorasdkcore {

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
