/*
 * Checks the compact and the indented writer against exact text, and by parsing what they wrote
 * and comparing the values. The two format tests share one document, so their expected texts show
 * where the forms differ. Tests that parse also rely on the parser, so a fault there can fail them
 * as well. The last tests cover output handed over in pieces and the filter applied to strings.
 */
#include "json/write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/parse.h"

namespace json {
namespace {

// Chinese text, an emoji beyond the Basic Multilingual Plane, every escape,
// exact integers, doubles and nested empty containers.
constexpr const char* kDocument = R"({
  "Name": "服务😀",
  "Escapes": "\"\\/\b\f\n\r\t\u0001\u001f\u007f",
  "ReplicaCount": 3,
  "Big": -1844674407370955161600,
  "Ratio": 0.1,
  "Whole": 100.0,
  "Flags": [true, false, null],
  "Empty": {"Object": {}, "Array": [], "Both": [{}, []]},
  "Nested": [[1, [2]], {"a": {"b": "c"}}]
})";

TEST(WriteIndented, WritesTheDumpFormat) {
  const std::string expected = R"({
  "Name": "\u670d\u52a1\ud83d\ude00",
  "Escapes": "\"\\/\b\f\n\r\t\u0001\u001f\u007f",
  "ReplicaCount": 3,
  "Big": -1844674407370955161600,
  "Ratio": 0.1,
  "Whole": 100.0,
  "Flags": [
    true,
    false,
    null
  ],
  "Empty": {
    "Object": {},
    "Array": [],
    "Both": [
      {},
      []
    ]
  },
  "Nested": [
    [
      1,
      [
        2
      ]
    ],
    {
      "a": {
        "b": "c"
      }
    }
  ]
})";
  EXPECT_EQ(write_indented(parse(kDocument)), expected);
}

TEST(WriteIndented, WritesScalarsAndEmptyContainersOnOneLine) {
  EXPECT_EQ(write_indented(Value()), "null");
  // The three bytes carry the bits 4, 38 and 2d, which join to U+4E2D.
  EXPECT_EQ(write_indented(Value("\xE4\xB8\xAD")), R"("\u4e2d")");
  EXPECT_EQ(write_indented(Value(Object())), "{}");
  EXPECT_EQ(write_indented(Value(Array())), "[]");
}

TEST(WriteCompact, KeepsUtf8AndEscapesOnlyWhatJsonRequires) {
  EXPECT_EQ(write_compact(parse(kDocument)),
            "{\"Name\":\"\xE6\x9C\x8D\xE5\x8A\xA1\xF0\x9F\x98\x80\","
            "\"Escapes\":\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7F\","
            "\"ReplicaCount\":3,\"Big\":-1844674407370955161600,\"Ratio\":0.1,\"Whole\":100.0,"
            "\"Flags\":[true,false,null],\"Empty\":{\"Object\":{},\"Array\":[],\"Both\":[{},[]]},"
            "\"Nested\":[[1,[2]],{\"a\":{\"b\":\"c\"}}]}");
}

TEST(Write, DoublesUseTheShortestTextThatStaysADouble) {
  // 100.0 comes out of to_chars as "100" and needs ".0" added; 1e20 comes out as "1e+20", whose
  // exponent already marks it as a double.
  const std::pair<double, const char*> cases[] = {
      {0.1, "0.1"},
      {100.0, "100.0"},
      {-0.0, "-0.0"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {1e20, "1e+20"},
      {1.5e-7, "1.5e-07"},
      {123456789.0, "123456789.0"},
      {0.0, "0.0"},
      {-2.5, "-2.5"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& [d, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(write_compact(Value(d)), text);
    EXPECT_EQ(write_indented(Value(d)), text);
    const Value back = parse(text);
    // Without the added ".0", text such as "100" would read back as an integer, and as_double
    // would throw.
    ASSERT_TRUE(back.is_number());
    EXPECT_EQ(back.as_double(), d);
    // -0.0 == 0.0 holds, so the line above cannot notice a lost sign.
    EXPECT_EQ(std::signbit(back.as_double()), std::signbit(d));
  }
}

TEST(Write, RoundTripsKeepEveryValue) {
  const std::string text = R"({"z": [123456789012345678901234567890, -1844674407370955161600, -0,
    0.1, 1e300, 5e-324, 100.0, -0.0], "文字": "中文 and 😀 \u0000", "a": {"a": 1, "b": 2, "a": 3},
    "": [[[]], {}]})";
  const Value value = parse(text);
  // Values are compared, not texts, because the white space of the source is not kept.
  EXPECT_EQ(parse(write_compact(value)), value);
  EXPECT_EQ(parse(write_indented(value)), value);
  // Comparing text also tells -0.0 from 0.0, which are equal as doubles.
  EXPECT_EQ(write_compact(parse(write_indented(value))), write_compact(value));
}

TEST(Write, IntegersOfAnyLengthKeepEveryDigit) {
  for (const std::size_t digits : {std::size_t{5000}, std::size_t{20000}}) {
    SCOPED_TRACE(digits);
    std::string integer = "-";
    // The digits cycle from 1 to 9, so the first is never zero and the text is already canonical;
    // a lost or swapped piece would break the cycle.
    for (std::size_t i = 0; i < digits; ++i) integer += static_cast<char>('1' + i % 9);
    const std::string text = "{\"Long\": [" + integer + ", " + integer.substr(1) + "]}";
    const Value value = parse(text);
    EXPECT_EQ(value.as_object().find("Long")->as_array()[0], Value(Integer{integer}));
    const std::string compact = "{\"Long\":[" + integer + "," + integer.substr(1) + "]}";
    EXPECT_EQ(write_compact(value), compact);
    EXPECT_EQ(write_indented(value),
              "{\n  \"Long\": [\n    " + integer + ",\n    " + integer.substr(1) + "\n  ]\n}");
    EXPECT_EQ(parse(write_indented(value)), value);
  }
}

TEST(Write, RefusesTextThatIsNotUtf8) {
  const char* cases[] = {
      "\x80",              // a lone continuation byte
      "\xC0\x80",          // overlong
      "\xE0\x80\xAF",      // overlong
      "\xE4\xB8",          // cut short
      "\xE4\x41\xAD",      // not a continuation byte
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xF8\x88\x80\x80\x80",
      "\xFF",
  };
  for (const char* text : cases) {
    // PrintToString shows the invalid bytes as escapes, which keeps the failure message readable.
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_THROW(write_compact(Value(text)), std::invalid_argument);
    EXPECT_THROW(write_indented(Value(text)), std::invalid_argument);
  }
  // The last code point is still accepted: less 0x10000 it is 0xFFFFF, whose two halves of ten
  // bits are both 0x3FF, giving dbff and dfff.
  EXPECT_EQ(write_indented(Value("\xF4\x8F\xBF\xBF")), R"("\udbff\udfff")");  // U+10FFFF
}

// A dump larger than one piece, handed over in pieces, is the same text.
TEST(WriteIndented, HandsOverTheSameTextInPieces) {
  Array strings;
  // Each string takes 14 to 18 bytes in the dump, about 349,000 in all, against pieces handed over
  // once they reach 65,536.
  for (int i = 0; i < 20000; ++i) strings.push_back("值 " + std::to_string(i));
  const Value value(std::move(strings));
  std::string joined;
  int pieces = 0;
  write_indented(value, [&](std::string_view piece) {
    // The piece must be copied here: the writer clears the buffer behind it as soon as this call
    // returns.
    joined += piece;
    ++pieces;
  });
  EXPECT_EQ(joined, write_indented(value));
  // The joined text would also match if it came in a single piece, so the count is checked
  // separately.
  EXPECT_GT(pieces, 1);
}

// Each string, member names too, goes through the filter before it is
// escaped; numbers, literals and punctuation never do.
TEST(WriteCompact, PassesEveryStringThroughTheFilterAndNothingElse) {
  const Value value = parse(R"({"k1":["1",1,true,null,"a\"1"],"x":{"1":1.5}})");
  std::string joined;
  write_compact(
      value, [&](std::string_view piece) { joined += piece; },
      [](std::string_view text) {
        std::string out(text);
        for (char& c : out) {
          // Turning 1 into a quote proves the order: filtered first, k1 is written as "k\"";
          // filtered after escaping, the bare quote would end the string early. The numbers 1 and
          // 1.5 must keep their digit.
          if (c == '1') c = '"';
        }
        return out;
      });
  EXPECT_EQ(joined, R"({"k\"":["\"",1,true,null,"a\"\""],"x":{"\"":1.5}})");
  joined.clear();
  // The filter left out defaults to an empty function, which the writer must treat as none and not
  // call.
  write_compact(value, [&](std::string_view piece) { joined += piece; });
  EXPECT_EQ(joined, write_compact(value));
}

}  // namespace
}  // namespace json
