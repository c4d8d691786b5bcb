#include "text/charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace text {
namespace {

TEST(Charset, TheCLocaleAndUtf8PassTextThrough) {
  EXPECT_TRUE(Charset::of_locale().is_utf8());  // a test program never sets its locale
  const Charset utf8("UTF-8");
  EXPECT_TRUE(utf8.is_utf8());
  EXPECT_EQ(utf8.from_utf8("服务 😀 \xff"), "服务 😀 \xff");
  EXPECT_EQ(utf8.to_utf8("\xff"), "\xff");
}

TEST(Charset, WritesWhatTheSetHoldsAndEscapesTheRest) {
  struct Case {
    const char* set;
    std::string utf8;
    std::string written;
  };
  for (const Case& c : std::vector<Case>{
           {"GBK", "svc-1 ok", "svc-1 ok"},
           {"GBK", "服务镜像", "\xb7\xfe\xce\xf1\xbe\xb5\xcf\xf1"},
           {"GBK", "€", "\x80"},
           {"GBK", "ㅎ", "\\u314e"},            // Hangul: not in GBK
           {"GBK", "a😀b", "a\\ud83d\\ude00b"},  // beyond the BMP: a surrogate pair
           {"GBK",
            "x\xff"
            "y",
            "x\\xffy"},                                             // not UTF-8
           {"GB18030", "😀ㅎ", "\x94\x39\xfc\x36\x81\x39\xac\x32"},  // GB18030 holds every character
       }) {
    EXPECT_EQ(Charset(c.set).from_utf8(c.utf8), c.written) << c.set << " " << c.utf8;
  }
}

TEST(Charset, ReadsTextOfTheSetOrRefusesIt) {
  struct Case {
    const char* set;
    std::string text;
    std::optional<std::string> utf8;
  };
  for (const Case& c : std::vector<Case>{
           {"GBK", "", ""},
           {"GBK", "svc-\xb7\xfe\xce\xf1", "svc-服务"},
           {"GBK", "\xb7", std::nullopt},      // cut short
           {"GBK", "\xff\xff", std::nullopt},  // no such character
           {"GB18030", "\x94\x39\xfc\x36", "😀"},
       }) {
    EXPECT_EQ(Charset(c.set).to_utf8(c.text), c.utf8) << c.set;
  }
}

TEST(Charset, AnUnknownSetIsRefusedAtOnce) {
  EXPECT_THROW(Charset("NO-SUCH-SET"), std::runtime_error);
}

}  // namespace
}  // namespace text
