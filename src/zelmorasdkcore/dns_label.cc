/*
 * Tests a text against the DNS label form by ASCII ranges alone, and reports a misfit as a
 * ConfigurationError that quotes it.
 */
#include "zelmorasdkcore/dns_label.h"

#include "zelmorasdkcore/errors.h"

namespace zelmorasdkcore {
namespace {

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool is_dns_label(const std::string& text) {
  // Emptiness is tested first: front() and back() are undefined on an empty string.
  if (text.empty() || text.size() > 63 || text.front() == '-' || text.back() == '-') return false;
  for (char c : text) {
    if (!is_alnum(c) && c != '-') return false;
  }
  return true;
}

void check_dns_label(const std::string& text, std::vector<MessagePart> what) {
  if (is_dns_label(text)) return;
  what.emplace_back(" ");
  what.push_back(quoted(text));
  what.emplace_back(std::string(" 不是") + kDnsLabelRule);
  throw ConfigurationError(std::move(what));
}

}  // namespace zelmorasdkcore
