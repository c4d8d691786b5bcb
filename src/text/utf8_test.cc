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
  const Case cases[] = {
      {"", 0},
      {"status=processing", 17},
      {"镜像", 2},
      {"a\xf0\x9f\x98\x80z", 3},    // beyond the Basic Multilingual Plane
      {"\xff\x80\xed\xa0\x80", 5},  // each malformed byte on its own
      {"\xe9\x95", 2},              // a cut sequence
  };
  for (const Case& c : cases) EXPECT_EQ(length(c.text), c.length) << c.text;
}

TEST(Utf8, ValidOnlyWhenEveryByteBelongsToACharacter) {
  EXPECT_TRUE(valid(""));
  EXPECT_TRUE(valid("reg.example/镜像:v1\xf0\x9f\x98\x80"));
  for (const char* bad : {"\xff", "a\xe9\x95", "\xed\xa0\x80", "\xc0\xaf"}) {
    EXPECT_FALSE(valid(bad)) << bad;
  }
}

TEST(Utf8, DecodesCodePoints) {
  struct Case {
    std::string text;
    char32_t code;
    std::size_t length;
  };
  const Case cases[] = {
      {"a", U'a', 1},
      {"\xc2\x80", 0x80, 2},
      {"镜", U'镜', 3},
      {"\xef\xbf\xbf", 0xFFFF, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xf4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
      {"\xe0\x80\xaf", 0, 0},      // overlong
      {"\xe4\x41\xad", 0, 0},      // not a continuation byte
  };
  for (const Case& c : cases) {
    const Character decoded = decode(c.text, 0);
    EXPECT_EQ(decoded.length, c.length) << c.text;
    if (c.length != 0) {
      EXPECT_EQ(decoded.code, c.code) << c.text;
    }
  }
}

TEST(Utf8, PrefixNeverCutsACharacter) {
  EXPECT_EQ(prefix("镜像基线", 2), "镜像");
  EXPECT_EQ(prefix("ab", 5), "ab");
  EXPECT_EQ(prefix("a\xff镜", 2), "a\xff");
}

}  // namespace
}  // namespace text::utf8
