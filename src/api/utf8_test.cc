/*
 * Checks length(), valid() and prefix() on well-formed and malformed UTF-8, where a malformed byte
 * counts as one character but makes the text invalid.
 */
#include "api/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace dorv::utf8 {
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
  // In order: a byte UTF-8 never uses, a cut sequence, the surrogate U+D800, and an overlong '/'.
  for (const char* bad : {"\xff", "a\xe9\x95", "\xed\xa0\x80", "\xc0\xaf"}) {
    EXPECT_FALSE(valid(bad)) << bad;
  }
}

TEST(Utf8, PrefixNeverCutsACharacter) {
  EXPECT_EQ(prefix("镜像基线", 2), "镜像");
  EXPECT_EQ(prefix("ab", 5), "ab");
  // The byte \xff is the second character, so the three bytes of the third stay out.
  EXPECT_EQ(prefix("a\xff镜", 2), "a\xff");
}

}  // namespace
}  // namespace dorv::utf8
