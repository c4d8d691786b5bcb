/*
 * Holds the head of a request to its bounds while the bytes arrive, and builds the refusals.
 * HeadScanner::scan goes over the buffer line by line, taking up where the last call stopped, and
 * at the blank line passes the whole head to check_content_length, which returns the complete scan
 * or a refusal in its place. A refusal is a HeadScan like the others, and refusal_body turns it
 * into the JSON to send. A scanner serves one request, as nothing resets its counters.
 */
#include "sim/server/request_head.h"

#include <strings.h>

#include <charconv>

namespace sim_server {
namespace {

HeadScan refused(int status, std::string code, std::string message) {
  HeadScan scan;
  scan.state = HeadScan::State::refused;
  scan.status = status;
  scan.code = std::move(code);
  scan.message = std::move(message);
  return scan;
}

HeadScan line_too_long(bool request_line) {
  return request_line
             ? refused(414, "RequestLineTooLong",
                       "the request line is longer than " + std::to_string(kLineLimit) + " bytes")
             : refused(431, "RequestHeaderFieldsTooLarge",
                       "a header line is longer than " + std::to_string(kLineLimit) + " bytes");
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Lines are cut at '\n', so a header's value still ends in '\r' here.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The head's Content-Length, checked; `complete` as it stands otherwise.
HeadScan check_content_length(std::string_view head, HeadScan complete) {
  constexpr std::string_view kName = "content-length";
  bool seen = false;
  // The head ends with a line break, because scan cuts it just behind one; so each find from a
  // `start` inside the head succeeds and `end` is not npos.
  size_t start = head.find('\n') + 1;  // after the request line
  while (start < head.size()) {
    const size_t end = head.find('\n', start);
    const std::string_view line = head.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(':');
    // A colon at index 14 proves that the line is long enough for strncasecmp, which reads the
    // view without knowing its size.
    if (colon != kName.size() || ::strncasecmp(line.data(), kName.data(), kName.size()) != 0) {
      continue;
    }
    if (seen) return refused(400, "InvalidContentLength", "Content-Length is given twice");
    seen = true;
    const std::string_view value = trimmed(line.substr(colon + 1));
    std::uint64_t length = 0;
    const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    const bool digits = !value.empty() && rest == value.data() + value.size() &&
                        value.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits) return refused(400, "InvalidContentLength", "Content-Length is not a number");
    // Digits too large for 64 bits leave `length` at 0 but `rest` at their end, so they pass as a
    // number and `error` has to be asked as well.
    if (error == std::errc::result_out_of_range || length > kBodyLimit) return body_too_large();
  }
  return complete;
}

}  // namespace

HeadScan body_too_large() {
  return refused(413, "RequestBodyTooLarge",
                 "the body is larger than " + std::to_string(kBodyLimit) + " bytes");
}

HeadScan malformed_request(const std::string& why) {
  return refused(400, "InvalidRequest", "the request cannot be read: " + why);
}

HeadScan bodies_held_at_limit() {
  return refused(503, "ServiceUnavailable",
                 "the server holds as many request bodies as it may; try again later");
}

HeadScan HeadScanner::scan(std::string_view received) {
  for (; scanned_ < received.size(); ++scanned_) {
    if (received[scanned_] != '\n') continue;
    const size_t length = scanned_ + 1 - line_start_;
    // The line break counts: 8192 bytes with it pass, 8193 do not.
    if (length > kLineLimit) return line_too_long(lines_ == 0);
    const bool blank = length == 2 && received[line_start_] == '\r';
    line_start_ = scanned_ + 1;
    if (blank && lines_ > 0) {
      HeadScan complete;
      complete.state = HeadScan::State::complete;
      // A complete scan is final: scanned_ stays on the last '\n' while line_start_ is already
      // behind it, so scan must not be called again.
      complete.size = line_start_;
      const std::string_view head = received.substr(0, complete.size);
      return check_content_length(head, std::move(complete));
    }
    // The request line is counted too, hence the + 1: the 101st header line makes lines_ 102 and
    // is refused. The blank line has returned above and is not counted.
    if (++lines_ > kHeaderCountLimit + 1) {
      return refused(431, "RequestHeaderFieldsTooLarge",
                     "more than " + std::to_string(kHeaderCountLimit) + " header lines");
    }
  }
  // What is left is a line without its end so far. The subtraction is unsigned and needs
  // `received` never to shrink between calls.
  if (received.size() - line_start_ > kLineLimit) return line_too_long(lines_ == 0);
  return {};
}

std::string refusal_body(const HeadScan& refusal) {
  // The code and message are this file's own, with nothing to escape.
  return R"({"ResponseMetadata":{"Error":{"Code":")" + refusal.code + R"(","Message":")" +
         refusal.message + R"("}}})";
}

}  // namespace sim_server
