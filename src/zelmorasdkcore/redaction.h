// Every line of debug output goes through redact(), so that no secret reaches it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zelmorasdkcore {

// Hides, wherever they occur, each non-empty secret given (the secret key, an
// attempt's signature) and the hex value after any "Signature=".
std::string redact(std::string_view text, std::initializer_list<std::string_view> secrets);

inline constexpr std::string_view kRedacted = "<redacted>";

}  // namespace zelmorasdkcore
