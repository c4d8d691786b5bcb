/*
 * Builds a RecordedRequest from the parts of one request and answers lookups on it. record_request
 * cuts the query off the target and gives it to decode_query, which splits at '&' and '=' before
 * percent_decode runs on each half, so an encoded %26 or %3D stays inside its name or value.
 * Header names are lowered on the way in, and header() and signature() depend on that.
 */
#include "sim/server/recorded_request.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace sim_server {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A malformed escape is kept as it is, so that it shows in the record.
std::string percent_decode(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "a%4" the '%' is at 1 and 1 + 2 is the size, so it
    // is copied as it is. "%2F" gives 2 * 16 + 15 = 47, a '/'.
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
        hex_digit(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

std::string lower_case(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for a negative char other
  // than EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string RecordedRequest::action() const {
  for (const auto& [name, value] : query) {
    if (name == "Action") return value;
  }
  return "";
}

std::string RecordedRequest::header(const std::string& lower_case_name) const {
  // For a name sent more than once, find gives one of its values, with no promise which.
  auto found = headers.find(lower_case_name);
  return found == headers.end() ? "" : found->second;
}

std::string RecordedRequest::signature() const {
  constexpr std::string_view kMarker = "Signature=";
  const std::string authorization = header("authorization");
  const std::size_t at = authorization.find(kMarker);
  return at == std::string::npos ? "" : authorization.substr(at + kMarker.size());
}

std::vector<std::pair<std::string, std::string>> decode_query(const std::string& query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string_view rest = query;
  while (!rest.empty()) {
    size_t end = rest.find('&');
    std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (piece.empty()) continue;
    // Only the first '=' splits: "a=b=c" gives {a, b=c}.
    size_t equals = piece.find('=');
    std::string_view value = equals == std::string_view::npos ? "" : piece.substr(equals + 1);
    pairs.emplace_back(percent_decode(piece.substr(0, equals)), percent_decode(value));
  }
  return pairs;
}

RecordedRequest record_request(std::string method, std::string target,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               std::string body, int connection) {
  RecordedRequest recorded;
  recorded.received = std::chrono::steady_clock::now();
  recorded.method = std::move(method);
  recorded.target = std::move(target);
  // Searched in recorded.target, as `target` has been moved from.
  const size_t question = recorded.target.find('?');
  if (question != std::string::npos) {
    recorded.query = decode_query(recorded.target.substr(question + 1));
  }
  for (const auto& [name, value] : headers) recorded.headers.emplace(lower_case(name), value);
  recorded.body = std::move(body);
  recorded.connection = connection;
  return recorded;
}

}  // namespace sim_server
