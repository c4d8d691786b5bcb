/*
 * Checks the decoder and the functions built on it with byte sequences written out by hand, many
 * of them at the edge of what is well formed. Malformed input is expected to count byte by byte in
 * length and prefix, but to fail the validity checks.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace text::utf8 {
namespace {

TEST(Utf8, CountsCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t length;
  };
  // In the malformed case ED A0 80 is a surrogate, which length counts as three characters because
  // it relies on decode alone.
  const Case cases[] = {
      {"", 0},
      {"status=processing", 17},
      {"镜像", 2},
      {"a\xf0\x9f\x98\x80z", 3},    // beyond the Basic Multilingual Plane
      {"\xff\x80\xed\xa0\x80", 5},  // each malformed byte on its own
      {"\xe9\x95", 2},              // a cut sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(length(c.text), c.length);
  }
}

TEST(Utf8, ValidOnlyWhenEveryByteBelongsToACharacter) {
  EXPECT_TRUE(valid(""));
  EXPECT_TRUE(valid("reg.example/镜像:v1\xf0\x9f\x98\x80"));
  // In order: a byte that starts nothing, a cut sequence, the surrogate U+D800, and an overlong
  // slash.
  for (const char* bad : {"\xff", "a\xe9\x95", "\xed\xa0\x80", "\xc0\xaf"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(valid(bad));
  }
}

// As the JSON reader keeps a surrogate escape without its pair.
TEST(Utf8, ValidAllowingSurrogatesTakesASurrogateAloneWhole) {
  EXPECT_TRUE(valid_allowing_surrogates("a\xed\xa0\x80\xed\xbf\xbf镜"));
  // The third has a whole surrogate followed by a stray continuation byte, so accepting the
  // surrogate must not excuse what comes after it.
  for (const char* bad : {"\xff", "a\xed\xa0", "\xed\xa0\x80\x80", "\xc0\xaf"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(valid_allowing_surrogates(bad));
  }
}

TEST(Utf8, DecodesCodePoints) {
  struct Case {
    std::string text;
    char32_t code;
    std::size_t length;
  };
  // C2 80 is the smallest two-byte character; F4 8F BF BF is the largest of all, and F4 90 80 80
  // lies one past it.
  const Case cases[] = {
      {.text = "a", .code = U'a', .length = 1},
      {.text = "\xc2\x80", .code = 0x80, .length = 2},
      {.text = "镜", .code = U'镜', .length = 3},
      {.text = "\xef\xbf\xbf", .code = 0xFFFF, .length = 3},
      {.text = "\xf0\x9f\x98\x80", .code = 0x1F600, .length = 4},
      {.text = "\xf4\x8f\xbf\xbf", .code = 0x10FFFF, .length = 4},
      {.text = "\xf4\x90\x80\x80", .code = 0, .length = 0},  // beyond U+10FFFF
      {.text = "\xe0\x80\xaf", .code = 0, .length = 0},      // overlong
      {.text = "\xe4\x41\xad", .code = 0, .length = 0},      // not a continuation byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Character decoded = decode(c.text, 0);
    EXPECT_EQ(decoded.length, c.length);
    // Only the length signals a failure, so the code is not compared then.
    if (c.length != 0) {
      EXPECT_EQ(decoded.code, c.code);
    }
  }
}

TEST(Utf8, PrefixNeverCutsACharacter) {
  EXPECT_EQ(prefix("镜像基线", 2), "镜像");
  EXPECT_EQ(prefix("ab", 5), "ab");
  // The stray FF uses up one of the two characters, so the cut falls before the three bytes of the
  // last one.
  EXPECT_EQ(prefix("a\xff镜", 2), "a\xff");
}

}  // namespace
}  // namespace text::utf8
