// The key pair and the region as the command line and the environment give
// them.
#pragma once

#include <string>
#include <string_view>

namespace dorv {

// Whether the option stands among the arguments (as "--ak x" or "--ak=x")
// before any "--"; a value it does not name came from its variable.
bool option_given(int argc, const char* const* argv, std::string_view option);

// The access key ID goes into the Authorization header as it is: anything but
// printable ASCII without spaces could end the header or add another. Throws
// zelmorasdkcore::ConfigurationError naming where it came from (source: the
// option or the variable). The secret key is never sent and may be any text.
void check_access_key_id(const std::string& ak, std::string_view source);

// The region becomes part of the host name and the signing scope: one DNS
// label, else zelmorasdkcore::ConfigurationError naming where it came from.
void check_region(const std::string& region, std::string_view source);

}  // namespace dorv
