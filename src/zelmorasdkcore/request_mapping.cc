#include "zelmorasdkcore/request_mapping.h"

#include "zelmorasdkcore/errors.h"
#include "zelmorasdkcore/signer.h"

namespace zelmorasdkcore {
namespace {

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Dot-separated DNS labels; an IPv4 address is one too.
bool is_host_name(const std::string& text) {
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    if (!is_dns_label(text.substr(start, dot - start))) return false;
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

bool is_ipv6_literal(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != ':' && c != '.') return false;
  }
  return text.find(':') != std::string::npos;
}

// "" when absent; nullopt when not a port number.
std::optional<std::string> parse_port(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int port = std::stoi(text);
  if (port < 1 || port > 65535) return std::nullopt;
  return std::to_string(port);
}

}  // namespace

bool is_dns_label(const std::string& text) {
  if (text.empty() || text.size() > 63 || text.front() == '-' || text.back() == '-') return false;
  for (char c : text) {
    if (!is_alnum(c) && c != '-') return false;
  }
  return true;
}

void check_dns_label(const std::string& text, const std::string& what) {
  if (!is_dns_label(text))
    throw ConfigurationError(what + " " + quoted(text) + " 不是" + kDnsLabelRule);
}

Endpoint parse_endpoint(const std::string& text) {
  auto refuse = [&]() -> Endpoint {
    throw ConfigurationError("ZELMORA_ENDPOINT " + quoted(text) +
                             " 不是 scheme://host[:port] 的形式（scheme 为 https 或 http）");
  };
  Endpoint endpoint;
  auto separator = text.find("://");
  if (separator == std::string::npos) return refuse();
  endpoint.scheme = text.substr(0, separator);
  if (endpoint.scheme != "https" && endpoint.scheme != "http") return refuse();
  std::string authority = text.substr(separator + 3);
  if (!authority.empty() && authority.back() == '/') authority.pop_back();

  std::string host, port;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos || !is_ipv6_literal(authority.substr(1, close - 1))) {
      return refuse();
    }
    host = authority.substr(0, close + 1);
    std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return refuse();
      port = rest.substr(1);
      if (port.empty()) return refuse();
    }
  } else {
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (!is_host_name(host)) return refuse();
    if (colon != std::string::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return refuse();
    }
  }
  if (!port.empty()) {
    auto number = parse_port(port);
    if (!number) return refuse();
    port = *number;
  }
  const std::string default_port = endpoint.scheme == "https" ? "443" : "80";
  endpoint.authority = port.empty() || port == default_port ? host : host + ':' + port;
  return endpoint;
}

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
    throw ConfigurationError("资源路径 " + quoted(resource_path) +
                             " 不是 /{action}/{version}/{service}/{method}/{content_type}/ 的形式");
  }

  MappedRequest request;
  request.action = segments[0];
  request.service = segments[2];
  request.region = region;
  check_dns_label(request.service, "资源路径 " + quoted(resource_path) + " 中的服务名");
  check_dns_label(region, "区域");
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
