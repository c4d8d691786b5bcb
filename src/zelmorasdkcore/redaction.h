// Every line of debug output goes through redact(), so that no secret reaches it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zelmorasdkcore {

// Secrets at least this long are hidden wherever they occur. A shorter one
// is hidden only where it stands as a token of its own (between white space,
// quotes, brackets, '=', ',', ':' or ';', or at an end of the text): a
// one-letter key is in every word, and hiding it there would garble the text
// while telling a reader what the key is.
inline constexpr std::size_t kShortestSecretHiddenInsideWords = 8;

// Hides each non-empty secret given (the secret key, an attempt's signature)
// by the rule above, and the hex value after any "Signature=".
std::string redact(std::string_view text, std::initializer_list<std::string_view> secrets);

inline constexpr std::string_view kRedacted = "<redacted>";

}  // namespace zelmorasdkcore
