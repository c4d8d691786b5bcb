// The form of a service or region, which go into the host name and the
// signing scope; kDnsLabelRule says it in words for a message.
#pragma once

#include <string>

namespace zelmorasdkcore {

bool is_dns_label(const std::string& text);
inline constexpr const char* kDnsLabelRule =
    "a DNS label (1 to 63 ASCII letters, digits or '-', not starting or ending with '-')";

}  // namespace zelmorasdkcore
