// Where a run of bytes that a JSON string holds as they are ends, for the
// reader and the writers: sixteen or eight bytes at a time, as long texts are.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
#if defined(__SSE2__)
  // A signed comparison with 0x20 finds the control characters and the
  // bytes beyond ASCII (negative as signed) at once.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i del = _mm_set1_epi8(0x7F);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i stops =
        _mm_or_si128(_mm_cmplt_epi8(x, space),
                     _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)));
    if (del_too) stops = _mm_or_si128(stops, _mm_cmpeq_epi8(x, del));
    if (const int mask = _mm_movemask_epi8(stops); mask != 0)
      return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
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
