#include "zelmorasdkcore/endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <optional>

#include "zelmorasdkcore/dns_label.h"
#include "zelmorasdkcore/errors.h"

namespace zelmorasdkcore {
namespace {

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

// The port's number without leading zeros; nullopt when text is not one.
std::optional<std::string> parse_port(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int port = std::stoi(text);
  if (port < 1 || port > 65535) return std::nullopt;
  return std::to_string(port);
}

struct HostAndPort {
  std::string host;
  std::string port;  // "" when absent
};

// host, host:port, [IPv6] or [IPv6]:port; nullopt for anything else.
std::optional<HostAndPort> split_authority(const std::string& authority) {
  std::size_t host_end = 0;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos || !is_ipv6_literal(authority.substr(1, close - 1))) {
      return std::nullopt;
    }
    host_end = close + 1;
  } else {
    host_end = std::min(authority.find(':'), authority.size());
    if (!is_host_name(authority.substr(0, host_end))) return std::nullopt;
  }
  HostAndPort parts{authority.substr(0, host_end), ""};
  if (host_end == authority.size()) return parts;
  if (authority[host_end] != ':') return std::nullopt;
  const std::optional<std::string> port = parse_port(authority.substr(host_end + 1));
  if (!port) return std::nullopt;
  parts.port = *port;
  return parts;
}

// localhost, an IPv4 address of 127.0.0.0/8, or ::1 (also as an IPv4-mapped
// 127.x address). Short forms such as 127.1 count as names, and so as remote.
bool is_loopback(const std::string& host) {
  if (strcasecmp(host.c_str(), "localhost") == 0) return true;
  in_addr ipv4{};
  if (inet_pton(AF_INET, host.c_str(), &ipv4) == 1) return (ntohl(ipv4.s_addr) >> 24) == 127;
  in6_addr ipv6{};
  if (host.size() < 2 || host.front() != '[') return false;
  if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &ipv6) != 1) return false;
  return IN6_IS_ADDR_LOOPBACK(&ipv6) || (IN6_IS_ADDR_V4MAPPED(&ipv6) && ipv6.s6_addr[12] == 127);
}

// scheme://authority[/]; nullopt for anything else.
std::optional<Endpoint> read_endpoint(const std::string& text) {
  const std::size_t separator = text.find("://");
  if (separator == std::string::npos) return std::nullopt;
  Endpoint endpoint{text.substr(0, separator), ""};
  if (endpoint.scheme != "https" && endpoint.scheme != "http") return std::nullopt;
  std::string authority = text.substr(separator + 3);
  if (!authority.empty() && authority.back() == '/') authority.pop_back();
  const std::optional<HostAndPort> parts = split_authority(authority);
  if (!parts) return std::nullopt;
  // Every request carries the service's configuration and a signature: in
  // the clear, they must not leave the machine.
  if (endpoint.scheme == "http" && !is_loopback(parts->host)) {
    throw ConfigurationError({std::string(kEndpointVariable) + " ", quoted(text),
                              " 用明文 http，只允许本机地址（127.0.0.0/8、::1、localhost）；"
                              "其他主机请用 https://"});
  }
  // Host leaves out the scheme's own port.
  const std::string default_port = endpoint.scheme == "https" ? "443" : "80";
  const bool port_shown = !parts->port.empty() && parts->port != default_port;
  endpoint.authority = port_shown ? parts->host + ':' + parts->port : parts->host;
  return endpoint;
}

}  // namespace

Endpoint parse_endpoint(const std::string& text) {
  if (std::optional<Endpoint> endpoint = read_endpoint(text)) return *endpoint;
  throw ConfigurationError({std::string(kEndpointVariable) + " ", quoted(text),
                            " 不是 scheme://host[:port] 的形式（scheme 为 https 或 http）"});
}

}  // namespace zelmorasdkcore
