// The form of a service or region, which go into the host name and the
// signing scope; kDnsLabelRule says it in words for a message.
#pragma once

#include <string>
#include <vector>

#include "zelmorasdkcore/errors.h"

namespace zelmorasdkcore {

bool is_dns_label(const std::string& text);
// Throws ConfigurationError "<what> '<text>' 不是<the rule>" unless it is one.
void check_dns_label(const std::string& text, std::vector<MessagePart> what);
inline constexpr const char* kDnsLabelRule =
    "一个 DNS 标签（1 到 63 个 ASCII 字母、数字或 '-'，不以 '-' 开头或结尾）";

}  // namespace zelmorasdkcore
