#include "zelmorasdkcore/redaction.h"

namespace zelmorasdkcore {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string redact(std::string_view text, std::initializer_list<std::string_view> secrets) {
  std::string out(text);
  for (std::string_view secret : secrets) {
    if (secret.empty()) continue;
    for (auto at = out.find(secret); at != std::string::npos;
         at = out.find(secret, at + kRedacted.size())) {
      out.replace(at, secret.size(), kRedacted);
    }
  }
  constexpr std::string_view kMarker = "Signature=";
  for (auto at = out.find(kMarker); at != std::string::npos; at = out.find(kMarker, at)) {
    at += kMarker.size();
    auto end = at;
    while (end < out.size() && is_hex(out[end])) ++end;
    if (end > at) out.replace(at, end - at, kRedacted);
  }
  return out;
}

}  // namespace zelmorasdkcore
