#include "zelmorasdkcore/redaction.h"

namespace zelmorasdkcore {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr std::string_view kTokenEdges = " \t\r\n\"'`()[]{}<>=,:;";

bool is_token_edge(const std::string& text, std::size_t at) {
  return at >= text.size() || kTokenEdges.find(text[at]) != std::string_view::npos;
}

// Whether the secret found at `at` is to be hidden there.
bool hides_here(const std::string& text, std::size_t at, std::size_t length) {
  return length >= kShortestSecretHiddenInsideWords ||
         ((at == 0 || is_token_edge(text, at - 1)) && is_token_edge(text, at + length));
}

}  // namespace

std::string redact(std::string_view text, std::initializer_list<std::string_view> secrets) {
  std::string out(text);
  for (std::string_view secret : secrets) {
    if (secret.empty()) continue;
    for (auto at = out.find(secret); at != std::string::npos;) {
      if (hides_here(out, at, secret.size())) {
        out.replace(at, secret.size(), kRedacted);
        at = out.find(secret, at + kRedacted.size());
      } else {
        at = out.find(secret, at + 1);
      }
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
