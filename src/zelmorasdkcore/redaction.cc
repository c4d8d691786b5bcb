#include "zelmorasdkcore/redaction.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>

#include "json/write.h"
#include "text/escape.h"
#include "text/utf8.h"
#include "zelmorasdkcore/signer.h"

namespace zelmorasdkcore {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr std::string_view kTokenEdges = " \t\r\n\"'`()[]{}<>=,:;";
constexpr std::string_view kSignatureMarker = "Signature=";

bool is_token_edge(std::string_view text, std::size_t at) {
  return at >= text.size() || kTokenEdges.find(text[at]) != std::string_view::npos;
}

// A stretch of the text to hide: [begin, end).
struct Span {
  std::size_t begin;
  std::size_t end;
};

// Adds a hit to spans, merged with the last one when it overlaps it: the
// hits of one search come in order, so a text of overlapping hits costs one
// span.
void add_hit(std::vector<Span>& spans, std::size_t first_of_search, Span hit) {
  // Only hits of the same search are in order, so first_of_search keeps a hit from merging into
  // another form's span. For "abcdabcd" in "<abcdabcdabcd>", [1,9) and [5,13) become [1,13).
  if (spans.size() > first_of_search && hit.begin < spans.back().end) {
    spans.back().end = std::max(spans.back().end, hit.end);
  } else {
    spans.push_back(hit);
  }
}

// The percent form of other writers: the same escapes in lower-case hex.
std::string lower_hex_after(std::string text, std::string_view lead, std::size_t digits) {
  for (auto at = text.find(lead); at != std::string::npos; at = text.find(lead, at)) {
    at += lead.size();
    for (std::size_t i = at; i < std::min(at + digits, text.size()); ++i) {
      text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
  }
  return text;
}

// A JSON string's text with its \u escapes in upper-case hex, as other
// writers than the dumps' write them; an escaped backslash before a 'u' is
// no escape.
std::string upper_unicode_escapes(std::string json_text) {
  std::size_t i = 0;
  while (i + 1 < json_text.size()) {
    if (json_text[i] != '\\') {
      ++i;
      continue;
    }
    if (json_text[i + 1] == 'u') {
      for (std::size_t d = i + 2; d < std::min(i + 6, json_text.size()); ++d) {
        json_text[d] = static_cast<char>(std::toupper(static_cast<unsigned char>(json_text[d])));
      }
    }
    i += 2;  // the escape's lead; its digits hold no backslash
  }
  return json_text;
}

// A JSON string's text with '/' written as "\/", which JSON allows.
std::string escaped_slashes(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size());
  for (const char c : json_text) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// At position 0 the first test short-circuits, so at - 1 never wraps. With the secret "b", "[b]"
// passes and "bb" fails at both positions.
bool stands_alone(std::string_view text, std::size_t at, std::size_t length) {
  return (at == 0 || is_token_edge(text, at - 1)) && is_token_edge(text, at + length);
}

std::vector<std::string> written_forms(std::string_view text) {
  std::vector<std::string> forms = {std::string(text), text::escape_control(text),
                                    percent_encode(std::string(text))};
  forms.push_back(lower_hex_after(forms.back(), "%", 2));
  if (text::utf8::valid(text)) {
    std::vector<std::string> json_forms;
    for (const std::string& quoted :
         {json::write_compact(json::Value(text)), json::write_indented(json::Value(text))}) {
      json_forms.push_back(quoted.substr(1, quoted.size() - 2));
    }
    json_forms.push_back(upper_unicode_escapes(json_forms.back()));
    for (std::string& json_form : json_forms) {
      forms.push_back(escaped_slashes(json_form));
      forms.push_back(std::move(json_form));
    }
  }
  return forms;
}

void wipe(std::string& text) {
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

Secrets::~Secrets() {
  for (Form& form : forms_) wipe(form.text);
}

void Secrets::add(std::string_view secret) {
  if (secret.empty()) return;
  const bool inside_words = secret.size() >= kShortestSecretHiddenInsideWords;
  std::vector<std::string> forms = written_forms(secret);
  for (std::string& form : forms) {
    const bool known = std::any_of(forms_.begin(), forms_.end(),
                                   [&form](const Form& f) { return f.text == form; });
    if (!known) forms_.push_back({std::move(form), inside_words});
    wipe(form);  // a form known already, or what a short one's move left
  }
}

std::size_t Secrets::longest_form() const {
  std::size_t longest = 0;
  for (const Form& form : forms_) longest = std::max(longest, form.text.size());
  return longest;
}

std::string Secrets::redact(std::string_view text) const {
  std::vector<Span> spans;
  for (const Form& form : forms_) {
    const std::size_t first = spans.size();
    const std::size_t length = form.text.size();
    for (auto at = text.find(form.text); at != std::string_view::npos;
         at = text.find(form.text, at + 1)) {
      if (form.hidden_inside_words || stands_alone(text, at, length)) {
        add_hit(spans, first, {at, at + length});
      }
    }
  }
  for (auto at = text.find(kSignatureMarker); at != std::string_view::npos;
       at = text.find(kSignatureMarker, at)) {
    at += kSignatureMarker.size();
    auto end = at;
    while (end < text.size() && is_hex(text[end])) ++end;
    if (end > at) spans.push_back({at, end});
  }
  if (spans.empty()) return std::string(text);

  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < spans.size();) {
    Span hidden = spans[i];
    // Spans that only touch stay apart, so a secret written twice in a row gives two markers. The
    // max keeps a short span inside a longer one from pulling the end back.
    for (++i; i < spans.size() && spans[i].begin < hidden.end; ++i) {
      hidden.end = std::max(hidden.end, spans[i].end);
    }
    out.append(text, copied, hidden.begin - copied);
    out += kRedacted;
    copied = hidden.end;
  }
  out.append(text, copied);
  return out;
}

}  // namespace zelmorasdkcore
