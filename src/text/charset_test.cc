/*
 * Checks conversion between UTF-8 and the terminal's set in both directions, against byte
 * sequences worked out in advance. The GBK and GB18030 cases go through iconv, so they need a
 * system whose iconv knows both sets.
 */
#include "text/charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace text {
namespace {

TEST(Charset, TheCLocaleAndUtf8PassTextThrough) {
  EXPECT_TRUE(Charset::of_locale().is_utf8());  // a test program never sets its locale
  const Charset utf8("UTF-8");
  EXPECT_TRUE(utf8.is_utf8());
  // With UTF-8 both directions return a copy before any decoding, so a malformed byte passes
  // unchanged.
  EXPECT_EQ(utf8.from_utf8("服务 😀 \xff"), "服务 😀 \xff");
  EXPECT_EQ(utf8.to_utf8("\xff"), "\xff");
}

TEST(Charset, WritesWhatTheSetHoldsAndEscapesTheRest) {
  struct Case {
    const char* set;
    std::string utf8;
    std::string written;
  };
  const Case cases[] = {
      {.set = "GBK", .utf8 = "svc-1 ok", .written = "svc-1 ok"},
      {.set = "GBK", .utf8 = "服务镜像", .written = "\xb7\xfe\xce\xf1\xbe\xb5\xcf\xf1"},
      {.set = "GBK", .utf8 = "€", .written = "\x80"},
      {.set = "GBK", .utf8 = "ㅎ", .written = "\\u314e"},  // Hangul: not in GBK
      {.set = "GBK",
       .utf8 = "a😀b",
       .written = "a\\ud83d\\ude00b"},  // beyond the BMP: a surrogate pair
      {.set = "GBK",
       .utf8 = "x\xff"
               "y",
       .written = "x\\xffy"},  // not UTF-8
      {.set = "GB18030",
       .utf8 = "😀ㅎ",
       .written = "\x94\x39\xfc\x36\x81\x39\xac\x32"},  // GB18030 holds every character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + c.utf8);
    EXPECT_EQ(Charset(c.set).from_utf8(c.utf8), c.written);
  }
}

TEST(Charset, ReadsTextOfTheSetOrRefusesIt) {
  struct Case {
    const char* set;
    std::string text;
    std::optional<std::string> utf8;
  };
  const Case cases[] = {
      {.set = "GBK", .text = "", .utf8 = ""},
      {.set = "GBK", .text = "svc-\xb7\xfe\xce\xf1", .utf8 = "svc-服务"},
      {.set = "GBK", .text = "\xb7", .utf8 = std::nullopt},      // cut short
      {.set = "GBK", .text = "\xff\xff", .utf8 = std::nullopt},  // no such character
      {.set = "GB18030", .text = "\x94\x39\xfc\x36", .utf8 = "😀"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    // Empty text must give an empty string, which differs from nullopt; a cut sequence and an
    // impossible one both give nullopt because iconv refuses them.
    EXPECT_EQ(Charset(c.set).to_utf8(c.text), c.utf8);
  }
}

TEST(Charset, AnUnknownSetIsRefusedAtOnce) {
  // The constructor opens a conversion just to probe the name, so the throw comes before any text
  // is converted.
  EXPECT_THROW(Charset("NO-SUCH-SET"), std::runtime_error);
}

}  // namespace
}  // namespace text
