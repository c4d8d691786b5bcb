// The bounds on what a client may send before its request is handled: the
// request line, the header lines and their count, and the body's announced
// length, checked on the bytes received so far, so that nothing larger is ever
// read or held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim_server {

// A request line or a header line, its line break included.
inline constexpr std::size_t kLineLimit = 8192;
inline constexpr std::size_t kHeaderCountLimit = 100;
// The most a real answer may hold, and so the most a request may send.
inline constexpr std::uint64_t kBodyLimit = std::uint64_t{64} << 20;

struct HeadScan {
  enum class State { incomplete, complete, refused };
  State state = State::incomplete;
  std::size_t size = 0;  // complete: the head's bytes, its blank line included
  // refused: the answer's status (400, 413, 414, 431 or 503), its error code and why
  int status = 0;
  std::string code;
  std::string message;
};

// Scans the start of a request as it arrives: incomplete until the blank
// line that ends the head, refused as soon as a bound is passed, even in the
// middle of a line. A Content-Length that is not a number, or more than one,
// is refused with 400; one beyond kBodyLimit with 413.
class HeadScanner {
 public:
  // received: the bytes of the request so far, starting with those given to
  // the last call. Each byte is looked at once.
  HeadScan scan(std::string_view received);

 private:
  std::size_t line_start_ = 0;
  std::size_t scanned_ = 0;
  std::size_t lines_ = 0;
};

// The refusal of a body found too large while it was read.
HeadScan body_too_large();
// The refusal of a request that is not HTTP/1.1 as it goes on after its head
// (a request line, a header or a chunk that cannot be read).
HeadScan malformed_request(const std::string& why);
// The refusal of a body while the server holds as many as it may.
HeadScan bodies_held_at_limit();

// The body of a refusal's answer: the service's error envelope.
std::string refusal_body(const HeadScan& refusal);

}  // namespace sim_server
