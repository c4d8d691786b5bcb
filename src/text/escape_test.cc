/*
 * Runs the escaping functions over pairs of input and expected output, tracing the input so that a
 * failure names its case. The shell words are also read back through a real shell, so that test
 * needs popen and a POSIX shell where it runs.
 */
#include "text/escape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace text {
namespace {

struct Case {
  std::string in, out;
};

TEST(EscapeControl, KeepsTextAndEscapesControls) {
  const Case cases[] = {
      {"plain text 123", "plain text 123"},
      {"镜像地址不存在", "镜像地址不存在"},
      {"a\nb\r\tc", "a\\u000ab\\u000d\\u0009c"},
      {std::string("nul\0end", 7), "nul\\u0000end"},
      {"\x1b[31mred", "\\u001b[31mred"},
      {"del\x7f", "del\\u007f"},
      {"\xc2\x80 \xc2\x85 \xc2\x9b \xc2\x9f", "\\u0080 \\u0085 \\u009b \\u009f"},  // C1
      {"\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9"},  // just past C1: ordinary characters
      {"\xe2\x80\xa8", "\xe2\x80\xa8"},          // U+2028 is no control character
      {"\xff\x9b", "\\xff\\x9b"},                // bytes that are not UTF-8
      {"cut \xe9\x95", "cut \\xe9\\x95"},        // a sequence cut short
      {"\xc0\x8a", "\\xc0\\x8a"},                // an overlong line feed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escape_control(c.in), c.out);
  }
}

TEST(EscapeAsciiControl, EscapesOnlyAsciiControlBytes) {
  // C2 85 is a C1 control as UTF-8, yet it passes unchanged here because the function looks at
  // single bytes and never decodes.
  const Case cases[] = {
      {"eu-west-1", "eu-west-1"},
      {"r\n1", "r\\x0A1"},
      {std::string("\0\x1f\x7f", 3), "\\x00\\x1F\\x7F"},
      {"\x1b[2J", "\\x1B[2J"},
      {"镜像 \xc2\x85 \xff", "镜像 \xc2\x85 \xff"},  // the line escaping deals with the rest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escape_ascii_control(c.in), c.out);
  }
}

TEST(UnicodeEscape, FourDigitsOrASurrogatePair) {
  const auto unicode_escape = [](char32_t code) {
    std::string out = "a";  // appended to, not replaced
    append_unicode_escape(out, code);
    return out.substr(1);
  };
  EXPECT_EQ(unicode_escape(U'\x1b'), "\\u001b");
  EXPECT_EQ(unicode_escape(U'\uFFFD'), "\\ufffd");
  EXPECT_EQ(unicode_escape(U'\U0001F600'), "\\ud83d\\ude00");
  // The last code point: its offset 0xFFFFF fills both halves with 0x3FF, giving the highest
  // surrogate of each kind.
  EXPECT_EQ(unicode_escape(U'\U0010FFFF'), "\\udbff\\udfff");
  EXPECT_EQ(byte_escape(0xff), "\\xff");
}

// Each word, read back by a real shell, is the word itself.
TEST(ShellWord, QuotesOnlyWhatTheShellWouldRead) {
  const Case cases[] = {
      {"svc-1", "svc-1"},
      {"img_2.0:x,y@a%b+c/d", "img_2.0:x,y@a%b+c/d"},
      {"", "''"},
      {"a b", "'a b'"},
      {"it's", "'it'\\''s'"},
      {"$(reboot)`x`", "'$(reboot)`x`'"},
      {"~root", "'~root'"},
      {"=ls", "'=ls'"},
      {"--wait-timeout=15m", "--wait-timeout=15m"},
      {"*;&|<>\"\\!#", "'*;&|<>\"\\!#'"},
      {"服务", "'服务'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(shell_word(c.in), c.out);
    // The word is an argument to %s, not the format, so printf leaves its percent signs and
    // backslashes alone and adds no line break.
    const std::string command = "printf %s " + shell_word(c.in);
    std::FILE* shell = popen(command.c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string read_back;
    // An int keeps EOF apart from the byte 0xFF.
    for (int ch = std::fgetc(shell); ch != EOF; ch = std::fgetc(shell)) {
      read_back += static_cast<char>(ch);
    }
    // Closing waits for the shell; a status of 0 shows that it accepted the quoting as a complete
    // command.
    EXPECT_EQ(pclose(shell), 0);
    EXPECT_EQ(read_back, c.in);
  }
}

}  // namespace
}  // namespace text
