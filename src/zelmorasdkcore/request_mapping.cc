#include "zelmorasdkcore/request_mapping.h"

#include "zelmorasdkcore/errors.h"
#include "zelmorasdkcore/signer.h"

namespace zelmorasdkcore {

MappedRequest map_request(const std::string& resource_path, const std::string& region,
                          const std::optional<Endpoint>& endpoint,
                          const std::vector<std::pair<std::string, std::string>>& query_params) {
  std::vector<std::string> segments;
  bool well_formed =
      resource_path.size() > 1 && resource_path.front() == '/' && resource_path.back() == '/';
  for (std::size_t start = 1; well_formed && start < resource_path.size();) {
    std::size_t slash = resource_path.find('/', start);
    segments.push_back(resource_path.substr(start, slash - start));
    well_formed = !segments.back().empty();
    start = slash + 1;
  }
  if (!well_formed || segments.size() != 5) {
    throw ConfigurationError(
        {"资源路径 ", quoted(resource_path),
         " 不是 /{action}/{version}/{service}/{method}/{content_type}/ 的形式"});
  }

  MappedRequest request;
  request.action = segments[0];
  request.service = segments[2];
  request.region = region;
  check_dns_label(request.service, {"资源路径 ", quoted(resource_path), " 中的服务名"});
  check_dns_label(region, {"区域"});
  request.endpoint =
      endpoint ? *endpoint : Endpoint{"https", request.service + '.' + region + ".zelmoraapi.com"};

  request.query = {{"Action", request.action}, {"Version", segments[1]}};
  request.query.insert(request.query.end(), query_params.begin(), query_params.end());
  request.target = "/";
  for (const auto& [name, value] : request.query) {
    request.target += (request.target.size() == 1 ? '?' : '&') + percent_encode(name) + '=' +
                      percent_encode(value);
  }
  return request;
}

}  // namespace zelmorasdkcore
