/*
 * Runs HeadScanner over a table of heads at and just past each bound. Each head is fed twice, once
 * in growing prefixes to one scanner and once whole to a fresh one, and both must reach the same
 * state, so a result cannot depend on how the bytes were split.
 */
#include "sim/server/request_head.h"

#include <gtest/gtest.h>

namespace sim_server {
namespace {

const std::string kRequestLine = "POST / HTTP/1.1\r\n";

// A header line of exactly `length` bytes, its line break included.
std::string header_line(size_t length) { return "X: " + std::string(length - 5, 'a') + "\r\n"; }

// The lines are far below kLineLimit, so a refusal of them can only come from their count.
std::string headers(size_t count) {
  std::string lines;
  for (size_t i = 0; i < count; ++i) lines += "X-" + std::to_string(i) + ": 1\r\n";
  return lines;
}

TEST(HeadScannerTest, CompletesWithinTheBoundsAndRefusesPastThem) {
  using State = HeadScan::State;
  struct Case {
    const char* name;
    std::string received;
    State state;
    int status = 0;
  };
  // The sizes sit one apart: a header line of 8192 bytes passes and 8193 does not, and 67108864 is
  // 64 * 1048576, exactly kBodyLimit. With 101 headers the head has 102 lines, which is refused
  // without waiting for a blank line.
  const Case cases[] = {
      {.name = "Whole", .received = kRequestLine + "Host: a\r\n\r\n", .state = State::complete},
      {.name = "NoBlankLineYet",
       .received = kRequestLine + "Host: a\r\n",
       .state = State::incomplete},
      {.name = "LineAtTheLimit",
       .received = kRequestLine + header_line(kLineLimit) + "\r\n",
       .state = State::complete},
      {.name = "LineOverTheLimit",
       .received = kRequestLine + header_line(kLineLimit + 1) + "\r\n",
       .state = State::refused,
       .status = 431},
      {.name = "UnendedLineOverTheLimit",
       .received = kRequestLine + std::string(kLineLimit + 1, 'a'),
       .state = State::refused,
       .status = 431},
      {.name = "UnendedRequestLineOverTheLimit",
       .received = "GET /" + std::string(kLineLimit, 'a'),
       .state = State::refused,
       .status = 414},
      {.name = "HeadersAtTheLimit",
       .received = kRequestLine + headers(kHeaderCountLimit) + "\r\n",
       .state = State::complete},
      {.name = "HeadersOverTheLimit",
       .received = kRequestLine + headers(kHeaderCountLimit + 1),
       .state = State::refused,
       .status = 431},
      {.name = "BodyAtTheLimit",
       .received = kRequestLine + "content-LENGTH: 67108864\r\n\r\n",
       .state = State::complete},
      {.name = "BodyOverTheLimit",
       .received = kRequestLine + "Content-Length:  67108865 \r\n\r\n",
       .state = State::refused,
       .status = 413},
      {.name = "LengthTwice",
       .received = kRequestLine + "Content-Length: 1\r\nContent-Length: 1\r\n\r\n",
       .state = State::refused,
       .status = 400},
      {.name = "LengthSigned",
       .received = kRequestLine + "Content-Length: +1\r\n\r\n",
       .state = State::refused,
       .status = 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Byte by byte, as a slow client sends it, and at once.
    HeadScanner scanner;
    HeadScan scan;
    // Prefixes grow from the first byte, as scan requires; passing just the new byte would break
    // its stored positions.
    for (size_t end = 1; end <= c.received.size(); ++end) {
      scan = scanner.scan(std::string_view(c.received).substr(0, end));
      // A scanner must not be called again after a final result, so the loop ends at the first
      // one.
      if (scan.state != State::incomplete) break;
    }
    EXPECT_EQ(scan.state, c.state);
    // Complete and incomplete scans leave the status at 0, which is also the default in Case.
    EXPECT_EQ(scan.status, c.status);
    const HeadScan at_once = HeadScanner().scan(c.received);
    EXPECT_EQ(at_once.state, c.state);
    if (c.state == State::complete) {
      // These inputs end with the blank line, so the head's size is the whole input.
      EXPECT_EQ(at_once.size, c.received.size());
    }
  }
}

}  // namespace
}  // namespace sim_server
