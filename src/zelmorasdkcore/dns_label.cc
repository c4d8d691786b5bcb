#include "zelmorasdkcore/dns_label.h"

#include "zelmorasdkcore/errors.h"

namespace zelmorasdkcore {
namespace {

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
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

}  // namespace zelmorasdkcore
