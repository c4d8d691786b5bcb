/*
 * Checks the JSON parser from outside: texts go into parse, and the resulting Value is compared
 * with an expected one or written out again and compared with the text. The first two tests read
 * files from the JSONTestSuite folders and are skipped when those are absent; the others build
 * their input in code. Failures are checked by the ParseError's reason and byte position as well
 * as by its type. Several inputs sit just below and just above a size at which the parser or the
 * value changes how it stores things, so a change to such a size calls for new inputs here.
 */
#include "json/parse.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "json/write.h"
#include "support/made_locale.h"
#include "support/scoped_env.h"

namespace json {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps each byte as it is on disk, which matters for files holding broken UTF-8 or
// bare control characters. A file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path vectors(const char* folder) { return fs::path(DORV_VECTORS_DIR) / "json" / folder; }

// The first letter of a file's name gives its group. The order of the result is whatever the
// directory yields, so no check may depend on it.
std::vector<fs::path> files_starting_with(const fs::path& folder, char prefix) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().front() == prefix) files.push_back(entry.path());
  }
  return files;
}

// The innermost array is empty: nested(2) is "[[]]", and nested(0) is an empty text.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonTestSuite, AcceptsWhatMustBeAcceptedAndRejectsWhatMustBeRejected) {
  const fs::path folder = vectors("test_parsing");
  // Without the suite the test counts as skipped, so a build without the vectors still passes but
  // does not claim the cases ran.
  if (!fs::is_directory(folder)) GTEST_SKIP() << "JSONTestSuite not found at " << folder;
  for (const fs::path& file : files_starting_with(folder, 'y')) {
    EXPECT_NO_THROW(parse(read_file(file))) << file.filename();
  }
  for (const fs::path& file : files_starting_with(folder, 'n')) {
    EXPECT_THROW(parse(read_file(file)), ParseError) << file.filename();
  }
  // These files must still be run, because an exception other than ParseError escapes the catch
  // and fails the test.
  for (const fs::path& file : files_starting_with(folder, 'i')) {
    try {
      parse(read_file(file));
    } catch (const ParseError&) {
      // Either answer is allowed; only a crash or another exception is wrong.
    }
  }
}

TEST(JsonTestSuite, TransformCasesKeepTheirValues) {
  const fs::path folder = vectors("test_transform");
  if (!fs::is_directory(folder)) GTEST_SKIP() << "JSONTestSuite not found at " << folder;
  struct Case {
    const char* file;
    const char* compact;  // nullptr: rejected
  };
  // Three kinds of result meet here. A number a double can hold comes back in the writer's form,
  // as 1e6 does in "1e+06"; one it cannot hold keeps its own text, as "1E-999" does. Names are
  // compared by their bytes, so the composed and the decomposed spelling of one letter stay two
  // members.
  const Case cases[] = {
      {"number_-9223372036854775808.json", "[-9223372036854775808]"},
      {"number_-9223372036854775809.json", "[-9223372036854775809]"},
      {"number_1.0.json", "[1.0]"},
      {"number_1.000000000000000005.json", "[1.0]"},
      {"number_1000000000000000.json", "[1000000000000000]"},
      {"number_10000000000000000999.json", "[10000000000000000999]"},
      {"number_1e-999.json", "[1E-999]"},
      {"number_1e6.json", "[1e+06]"},
      {"number_9223372036854775807.json", "[9223372036854775807]"},
      {"number_9223372036854775808.json", "[9223372036854775808]"},
      {"object_key_nfc_nfd.json", "{\"\xC3\xA9\":\"NFC\",\"e\xCC\x81\":\"NFD\"}"},
      {"object_key_nfd_nfc.json", "{\"e\xCC\x81\":\"NFD\",\"\xC3\xA9\":\"NFC\"}"},
      {"object_same_key_different_values.json", "{\"a\":2}"},
      {"object_same_key_same_value.json", "{\"a\":1}"},
      {"object_same_key_unclear_values.json", "{\"a\":0}"},
      {"string_1_escaped_invalid_codepoint.json", "[\"\\ud800\"]"},
      {"string_1_invalid_codepoint.json", nullptr},
      {"string_2_escaped_invalid_codepoints.json", "[\"\\ud800\\ud800\"]"},
      {"string_2_invalid_codepoints.json", nullptr},
      {"string_3_escaped_invalid_codepoints.json", "[\"\\ud800\\ud800\\ud800\"]"},
      {"string_3_invalid_codepoints.json", nullptr},
      {"string_with_escaped_NULL.json", "[\"A\\u0000B\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A missing file must stop the test here, since read_file would give an empty text and the
    // rejected cases would then pass for the wrong reason.
    ASSERT_TRUE(fs::exists(folder / c.file));
    const std::string text = read_file(folder / c.file);
    if (c.compact == nullptr) {
      EXPECT_THROW(parse(text), ParseError);
      continue;
    }
    const Value value = parse(text);
    EXPECT_EQ(write_compact(value), c.compact);
    // Writing must lose nothing: the written text, read again, has to give an equal value.
    EXPECT_EQ(parse(write_compact(value)), value);
  }
}

TEST(Parse, RejectsWhatStrictJsonForbidsWithAPlainReasonAndPosition) {
  struct Case {
    // A std::string, not a char pointer, so that a text can hold a null byte. Such cases pass
    // their length: std::string("[1]\0", 4) keeps the null as a fourth byte, at position 3.
    std::string text;
    std::string reason;
    std::size_t position;
  };
  const Case cases[] = {
      {.text = "", .reason = "unexpected end of input", .position = 0},
      {.text = "[1, 2", .reason = "unexpected end of input", .position = 5},
      {.text = "{\"a\": \"b", .reason = "unexpected end of input", .position = 8},
      {.text = "[NaN]", .reason = "unexpected character", .position = 1},
      {.text = "[Infinity]", .reason = "unexpected character", .position = 1},
      {.text = "[-Infinity]", .reason = "invalid number", .position = 2},
      {.text = "[1] // note", .reason = "trailing characters after the document", .position = 4},
      {.text = "/* note */ [1]", .reason = "unexpected character", .position = 0},
      {.text = "[1,]", .reason = "unexpected character", .position = 3},
      {.text = "{\"a\":1,}", .reason = "unexpected character", .position = 7},
      {.text = "[01]", .reason = "unexpected character", .position = 2},
      {.text = "[1.]", .reason = "invalid number", .position = 3},
      {.text = "{\"a\" 1}", .reason = "unexpected character", .position = 5},
      {.text = "{'a':1}", .reason = "unexpected character", .position = 1},
      {.text = "[\"\xFF\"]", .reason = "invalid UTF-8", .position = 2},
      {.text = "[\"\xC0\x80\"]", .reason = "invalid UTF-8", .position = 2},
      {.text = "[\"\xED\xA0\x80\"]", .reason = "invalid UTF-8", .position = 3},
      // a character cut by the closing quote
      {.text = "[\"\xE9\"]", .reason = "invalid UTF-8", .position = 3},
      {.text = "[\"\\u12\"]", .reason = "invalid \\u escape", .position = 6},
      {.text = "[\"\\x\"]", .reason = "invalid escape sequence", .position = 3},
      {.text = "[\"\\\\\\x\"]", .reason = "invalid escape sequence", .position = 5},
      {.text = "[\"a\" \"b\"]", .reason = "unexpected character", .position = 7},
      {.text = "[13-2]", .reason = "unexpected character", .position = 4},
      {.text = "[\"a\tb\"]", .reason = "unescaped control character in a string", .position = 3},
      {.text = "[1] [2]", .reason = "trailing characters after the document", .position = 4},
      {.text = "[1]x", .reason = "trailing characters after the document", .position = 3},
      {.text = std::string("[1]\0", 4),
       .reason = "trailing characters after the document",
       .position = 3},
      {.text = std::string("[1,\0]", 5), .reason = "unexpected character", .position = 3},
      {.text = "\xEF\xBB[]", .reason = "invalid byte order mark", .position = 2},
      {.text = nested(1001), .reason = "nesting deeper than 1000 levels", .position = 1000},
      {.text = std::string(1000, '[') + "{\"a\":1}" + std::string(1000, ']'),
       .reason = "nesting deeper than 1000 levels",
       .position = 1000},
  };
  for (const Case& c : cases) {
    // PrintToString makes unprintable bytes readable, and the cut at 40 keeps the deeply nested
    // cases from flooding the output.
    SCOPED_TRACE(testing::PrintToString(c.text.substr(0, 40)));
    try {
      parse(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
      EXPECT_EQ(e.reason(), c.reason);
      EXPECT_EQ(e.position(), c.position);
      // The full message may say more than the reason, so it only has to contain it.
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

// Peels off one array per turn. With kMaxDepth levels there are kMaxDepth - 1 arrays holding
// exactly one element, and the last one left is empty.
TEST(Parse, AcceptsNestingUpToTheLimit) {
  Value v = parse(nested(kMaxDepth));
  for (std::size_t depth = 1; depth < kMaxDepth; ++depth) {
    ASSERT_EQ(v.as_array().size(), 1u);
    // Moves an element over the very array that holds it, so this also relies on assignment taking
    // the element out before the old array is freed.
    v = std::move(v.as_array()[0]);
  }
  EXPECT_TRUE(v.as_array().empty());
}

// A fraction or an exponent makes a number a double even when its value is whole: "1e2" gives
// Value(100.0), not the integer 100. "-0" has neither, so it is the integer 0 and loses its sign.
TEST(Parse, TellsIntegersFromDoublesAndKeepsIntegersExact) {
  struct Case {
    std::string text;
    Value expected;
  };
  const std::string huge = "-9" + std::string(999, '7');  // far beyond a double's range
  const Case cases[] = {
      {"0", Value(0)},
      {"-0", Value(0)},
      {"18446744073709551615", Value(18446744073709551615ull)},
      {"123456789012345678901234567890", Value(Integer{"123456789012345678901234567890"})},
      {"-1844674407370955161600", Value(Integer{"-1844674407370955161600"})},
      {huge, Value(Integer{huge})},
      {"1.5", Value(1.5)},
      {"1e2", Value(100.0)},
      {"1E+2", Value(100.0)},
      {"-0.0", Value(-0.0)},
      {"5e-324", Value(5e-324)},
      {"1e-400", Value::from_number_text("1e-400")},
      {"1.7976931348623157e308", Value(1.7976931348623157e308)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(parse(c.text), c.expected);
  }
  // The comparison above cannot see the sign of zero, because -0.0 == 0.0 holds for doubles, so
  // the sign bit is checked apart.
  EXPECT_TRUE(std::signbit(parse("-0.0").as_double()));
}

// A double's infinity or zero would not give such a number back: its text
// goes back as it came, from both writers and from a copy, as the text of an
// integer beyond 64 bits does.
TEST(Parse, KeepsTheTextOfANumberBeyondADouble) {
  // Has the same form as the first text below but another exponent, to show that two such numbers
  // are told apart and not both taken for infinity.
  const Value other = parse("1e401");
  for (const std::string text : {"1e400", "-1e400", "1E+400", "1.5e5000", "1e-400", "-1e-400",
                                 "0.0001e-330", "123456.5e-999"}) {
    SCOPED_TRACE(text);
    const Value v = parse(R"({"n":)" + text + "}");
    const Value& n = *v.as_object().find("n");
    // Such a number still counts as a number although as_double refuses it, so is_number alone
    // does not promise that as_double succeeds.
    EXPECT_TRUE(n.is_number());
    EXPECT_EQ(n.number_text(), text);
    EXPECT_THROW((void)n.as_double(), std::out_of_range);
    EXPECT_EQ(write_compact(v), R"({"n":)" + text + "}");
    EXPECT_EQ(write_indented(v), "{\n  \"n\": " + text + "\n}");
    // Array{v} copies v with its object and the number's text, so the checks after it cover the
    // copy of a nested long number.
    const Value copied = Array{v};
    EXPECT_EQ(copied.as_array()[0], v);
    EXPECT_EQ(write_compact(copied), "[" + write_compact(v) + "]");
    EXPECT_NE(n, other);
  }
  // The edges a double still holds stay doubles.
  EXPECT_EQ(parse("[1.7976931348623157e308,5e-324]").as_array()[0].number_text(), "");
  // Being doubles, these are written anew: e308 in the input becomes e+308, where a kept text
  // would have come back unchanged.
  EXPECT_EQ(write_compact(parse("[1.7976931348623157e308,5e-324]")),
            "[1.7976931348623157e+308,5e-324]");
}

// The second "a" replaces the value 2 by 4 where the first stood, so there are three names and "a"
// remains between "z" and "m".
TEST(Parse, KeepsMemberOrderAndLetsTheLastDuplicateWinAtTheFirstPlace) {
  const Value v = parse(R"({"z": 1, "a": 2, "m": 3, "a": 4})");
  std::vector<std::string> names;
  for (const Member& m : v.as_object()) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(*v.as_object().find("a"), Value(4));
}

// Arrays on either side of the size whose elements the parser hands over
// in their own block, alone and beside others; strings on either side of the
// longest held inside a value; integers on either side of 64 bits.
TEST(Parse, KeepsEveryElementOfArraysLargeAndSmall) {
  // The array of these elements' texts.
  const auto array_of = [](std::initializer_list<std::string_view> elements) {
    std::string text = "[";
    for (const std::string_view element : elements) {
      // More than the opening bracket means an element came before, so a comma is due. This needs
      // elements that are not empty.
      if (text.size() > 1) text += ',';
      text += element;
    }
    return text + "]";
  };
  // 1023 and 1024 lie on either side of the size named above, and 0 gives "[]", with no element to
  // hand over.
  for (const int size : {0, 1, 1023, 1024, 5000}) {
    SCOPED_TRACE(size);
    // Elements of growing length, and of one digit each: as many as the
    // text can hold.
    std::string list = "[";
    std::string dense = "[";
    for (int i = 0; i < size; ++i) {
      if (i != 0) {
        list += ',';
        dense += ',';
      }
      list += std::to_string(i);
      dense += std::to_string(i % 10);
    }
    list += "]";
    dense += "]";
    // The arrays stand alone, twice in a row before a small one, and after a plain number, so that
    // large and small blocks meet within one parent. The texts hold no spaces and only canonical
    // numbers, so writing must give the same bytes.
    for (const std::string& text : {list, array_of({list, list, "[1]"}), array_of({"1", list}),
                                    dense, array_of({dense, dense, "[1]"})}) {
      EXPECT_EQ(write_compact(parse(text)), text);
    }
  }
  // The strings have 13, 14 and 15 letters. The integers are the largest and smallest signed
  // 64-bit values, the largest unsigned one, and the neighbour just beyond each.
  for (const std::string text :
       {"\"abcdefghijklm\"", "\"abcdefghijklmn\"", "\"abcdefghijklmno\"", "9223372036854775807",
        "-9223372036854775808", "9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(write_compact(parse(text)), text);
  }
}

// Objects on either side of the size whose members the parser hands over
// whole, alone and nested after members of their own parent's, in an object
// and in an array: every member stays where it was.
TEST(Parse, KeepsEveryMemberOfObjectsLargeAndSmall) {
  for (const int size : {1, 1023, 1024, 1100}) {
    SCOPED_TRACE(size);
    std::string wide = "{";
    for (int i = 0; i < size; ++i) {
      if (i != 0) wide += ',';
      // Each name carries its own index and so does its value: size 2 would give {"m0":0,"m1":1}.
      // No name repeats, so a lost, moved or mixed-up member shows in the written text.
      wide.append("\"m").append(std::to_string(i)).append("\":").append(std::to_string(i));
    }
    wide += "}";
    // Here the parent already has a member waiting when the wide object begins, so the parser must
    // split the two sets of members at the right place.
    const std::string after_a_sibling = R"({"a":1,"b":)" + wide + "}";
    std::string two = R"({"a":)";
    two.append(wide).append(R"(,"b":)").append(wide).append("}");
    for (const std::string& text :
         {wide, after_a_sibling, "[" + after_a_sibling + "]", "[1," + wide + "]", two}) {
      EXPECT_EQ(write_compact(parse(text)), text);
    }
  }
}

// Names made to share the low bits of std::hash take the index no longer
// than any others: this finishes well within the test's time-out.
TEST(Parse, FindsEveryOneOfManyNamesMadeToCollide) {
  constexpr int kNames = 50000;
  // A mask of the low ten bits, 1023. About one candidate in 1024 passes it, so finding 50000
  // names takes some 51 million hashes, a cost that belongs to the test and not to the parser.
  constexpr std::size_t kSharedLowBits = (std::size_t{1} << 10) - 1;
  std::string text = "{";
  std::vector<std::string> names;
  char name[24] = "n";
  for (unsigned long long candidate = 0; names.size() < kNames; ++candidate) {
    // The digits go after the fixed 'n', and the end that to_chars returns sets the length, as it
    // writes no terminating null. At most 20 digits follow, so 24 bytes are enough.
    const std::string_view made(name, std::to_chars(name + 1, name + sizeof name, candidate).ptr);
    if ((std::hash<std::string_view>{}(made)&kSharedLowBits) != 0) continue;
    text.append(names.empty() ? "\"" : ",\"").append(made).append("\":");
    // Must run before the name is added: the size is then this name's index, which becomes its
    // value and is what the lookups below expect.
    text += std::to_string(names.size());
    // Stores a copy, since the view points into the buffer that the next candidate overwrites.
    names.emplace_back(made);
  }
  const Value v = parse(text + "}");
  ASSERT_EQ(v.as_object().size(), names.size());
  // A step of 997 looks up 51 names spread over the whole object; the size check above covers the
  // rest.
  for (std::size_t i = 0; i < names.size(); i += 997) {
    ASSERT_EQ(*v.as_object().find(names[i]), Value(i));
  }
}

TEST(Parse, ReadsTextEscapes) {
  EXPECT_EQ(parse(R"("\"\\\/\b\f\n\r\t\u0041\u4e2d\ud83d\ude00")"),
            Value("\"\\/\b\f\n\r\tA\xE4\xB8\xAD\xF0\x9F\x98\x80"));
}

// A surrogate escape without its pair is kept, and both writers give it back
// as the escape it came as.
TEST(Parse, KeepsASurrogateAloneAndWritesItBack) {
  struct Case {
    const char* text;
    const char* compact;
    const char* indented;
  };
  const Case cases[] = {
      {R"(["a\ud800b"])", R"(["a\ud800b"])", "[\n  \"a\\ud800b\"\n]"},
      {R"(["\udc00"])", R"(["\udc00"])", "[\n  \"\\udc00\"\n]"},
      {R"(["\ud800\u0041"])", R"(["\ud800A"])", "[\n  \"\\ud800A\"\n]"},
      {R"(["\udbff\ud800\udc00"])", "[\"\\udbff\xF0\x90\x80\x80\"]",
       "[\n  \"\\udbff\\ud800\\udc00\"\n]"},
      {R"(["\udc00\ud800"])", R"(["\udc00\ud800"])", "[\n  \"\\udc00\\ud800\"\n]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Value value = parse(c.text);
    EXPECT_EQ(write_compact(value), c.compact);
    EXPECT_EQ(write_indented(value), c.indented);
    EXPECT_EQ(parse(write_compact(value)), value);
  }
}

TEST(Parse, SkipsAByteOrderMarkAtTheStartOnly) {
  EXPECT_EQ(parse("\xEF\xBB\xBF[1]"), Value(Array{1}));
  // The literal is split because a hex escape takes in every hex digit that follows: "\xBF1" would
  // be read as one escape.
  EXPECT_THROW(parse("[\xEF\xBB\xBF"
                     "1]"),
               ParseError);
}

TEST(Parse, ReadsAStreamLikeText) {
  std::istringstream good(" {\"a\": [1, 2.5, \"x\"]} \n");
  EXPECT_EQ(write_compact(parse(good)), R"({"a":[1,2.5,"x"]})");

  // The position counts from the start of the stream, just as it does for a text: the bracket
  // after the comma is byte 9.
  std::istringstream bad("{\"a\": [1,]}");
  try {
    parse(bad);
    ADD_FAILURE() << "accepted";
  } catch (const ParseError& e) {
    EXPECT_EQ(e.reason(), "unexpected character");
    EXPECT_EQ(e.position(), 9u);
  }
}

// A number reads the same whatever the locale's decimal point.
TEST(Parse, ReadsNumbersWhateverTheLocaleDecimalPoint) {
  ASSERT_TRUE(test_support::make_locale("de_DE", "UTF-8")) << "localedef cannot make de_DE.UTF-8";
  // Must come before setlocale, which looks for the made locale under LOCPATH.
  const test_support::ScopedEnv locales("LOCPATH", test_support::kMadeLocales.string());
  // Copied into a string because a later setlocale call may overwrite the text the pointer refers
  // to.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  // Proves that the comma is in force; otherwise the parse below would pass without testing
  // anything.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  const Value v = parse("[1.5, 2e3]");
  // The locale belongs to the whole process, so it is put back before the result is checked and
  // other tests run.
  std::setlocale(LC_NUMERIC, before.c_str());
  EXPECT_EQ(v, Value(Array{1.5, 2000.0}));
}

}  // namespace
}  // namespace json
