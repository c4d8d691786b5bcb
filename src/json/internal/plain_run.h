// Where a run of bytes that a JSON string holds as they are ends, for the
// reader and the writers: eight bytes at a time, as long texts are, each word
// tested for all the bytes that end a run at once (SWAR).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace json {

// The first quote, backslash, control character or byte beyond ASCII at or
// after p (DEL too when `del_too`), or `end`.
inline const char* plain_run_end(const char* p, const char* end, bool del_too = false) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  // The high bit of each byte of x below n (n at most 0x80): exact up to the
  // first such byte, which is all that is looked at.
  const auto below = [](std::uint64_t x, std::uint8_t n) { return (x - kOnes * n) & ~x & kHigh; };
  const auto equal = [&below](std::uint64_t x, char c) {
    return below(x ^ (kOnes * static_cast<unsigned char>(c)), 1);
  };
  while (end - p >= 8) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    std::uint64_t stops = (x & kHigh) | below(x, 0x20) | equal(x, '"') | equal(x, '\\');
    if (del_too) stops |= equal(x, '\x7F');
    if (stops != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(stops)
                                                                 : std::countl_zero(stops);
      return p + bit / 8;
    }
    p += 8;
  }
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || (del_too && c == 0x7F)) break;
  }
  return p;
}

}  // namespace json
