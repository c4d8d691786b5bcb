/*
 * Checks JSON values and ordered objects through their public calls: member order, lookup on both
 * sides of the index limit, number text, kind errors, ownership and very deep nesting. Each test
 * builds its own values, so none depends on another having run. Results are compared as values,
 * lists of names or text; nested content goes through write_compact first, so a broken writer
 * fails tests here too.
 */
#include "json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/write.h"

namespace json {
namespace {

// "m" + std::to_string(i) draws a false -Wrestrict from GCC 12 at -O3.
std::string member_name(int i) { return std::string("m").append(std::to_string(i)); }

// Copies the names in iteration order, so that one comparison with a list checks order, count and
// repeats together.
std::vector<std::string> names_of(const Object& o) {
  std::vector<std::string> names;
  for (const Member& m : o) names.push_back(m.name);
  return names;
}

TEST(Object, SettingKeepsAnExistingMembersPlaceAndAppendsANewOne) {
  Object o;
  o.set("b", 1);
  o.set("a", 2);
  o.set("c", 3);
  Value& replaced = o.set("a", "two");
  o.set("d", 4);

  EXPECT_EQ(names_of(o), (std::vector<std::string>{"b", "a", "c", "d"}));
  EXPECT_EQ(&replaced, o.find("a"));
  EXPECT_EQ(*o.find("a"), Value("two"));
  EXPECT_EQ(o.find("z"), nullptr);
  EXPECT_FALSE(o.contains("z"));
  EXPECT_TRUE(o.contains("d"));
  EXPECT_EQ(o.size(), 4u);
}

TEST(Object, FindsEveryMemberOfALargeObject) {
  Object o;
  for (int i = 0; i < 100000; ++i) o.set(member_name(i), i);
  const Object copy = o;
  // The copy must find names by itself, after its source was built far past the 16 members that a
  // scan serves. The step of 997 samples 101 names, m0 to m99700.
  for (int i = 0; i < 100000; i += 997) {
    ASSERT_EQ(*copy.find(member_name(i)), Value(i));
  }
  EXPECT_EQ(copy.begin()[54321].name, "m54321");
}

// Sizes on both sides of the point where an object starts to index its
// names, with repeats that keep the first place and take the last value.
TEST(Object, BuiltFromMembersKeepsEachNamesFirstPlaceAndLastValue) {
  // At 16 the list below has 18 entries but only 16 names, so the object stays within the scan
  // limit until "new" makes it 17; at 17 it is past the limit from the start.
  for (int size : {3, 16, 17, 18, 1000}) {
    SCOPED_TRACE(size);
    std::vector<Member> members;
    std::vector<std::string> expected_names;
    for (int i = 0; i < size; ++i) {
      members.push_back({member_name(i), i});
      expected_names.push_back(members.back().name);
    }
    // expected_names leaves these two out: they may change a value, but neither add a member nor
    // move one.
    members.push_back({"m0", "last"});
    members.push_back({"m1", "last"});
    Object o(std::move(members));

    EXPECT_EQ(names_of(o), expected_names);
    EXPECT_EQ(*o.find("m0"), Value("last"));
    EXPECT_EQ(*o.find("m1"), Value("last"));
    EXPECT_EQ(*o.find("m2"), Value(2));
    EXPECT_EQ(o.find(member_name(size)), nullptr);

    // Setting goes on from there: one more member, which the object can find.
    o.set("m1", "again");
    o.set("new", true);
    EXPECT_EQ(*o.find("m1"), Value("again"));
    EXPECT_EQ(*o.find("new"), Value(true));
    EXPECT_EQ(o.size(), static_cast<std::size_t>(size) + 1);
    EXPECT_EQ(o.begin()[size].name, "new");
  }
}

TEST(Object, EqualityHeedsMemberOrder) {
  Object ab, ba;
  ab.set("a", 1);
  ab.set("b", 2);
  ba.set("b", 2);
  ba.set("a", 1);
  EXPECT_FALSE(ab == ba);
  // Assignment takes over the order along with the values, so the two now match member by member.
  ba = ab;
  EXPECT_TRUE(ab == ba);
}

TEST(Value, CanonicalisesIntegerText) {
  // Leading zeros go until one digit is left, and the sign stays except on zero: "-007" gives
  // "-7", "-0" gives "0".
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0"}, {"-0", "0"}, {"000", "0"}, {"007", "7"}, {"-007", "-7"}, {"-12", "-12"},
  };
  for (const auto& [text, digits] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Value(Integer{text}).as_integer().digits, digits);
  }
  // The whole text must be digits after an optional minus: "1e3" is refused although its value is
  // whole, "0x10" although it starts with a digit.
  for (const char* text : {"", "-", "+1", " 1", "1.0", "1e3", "--1", "0x10"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Value(Integer{text}), std::invalid_argument);
  }
}

TEST(Value, NumberTextIsADoubleWhereOneHoldsIt) {
  EXPECT_EQ(Value::from_number_text("1.5"), Value(1.5));
  EXPECT_EQ(Value::from_number_text("-2E-1"), Value(-0.2));
  EXPECT_EQ(Value::from_number_text("1e400").number_text(), "1e400");
  // "1" and "-0" are refused because, without a fraction or an exponent, they are integers. "inf",
  // "nan", "0x1p3" and ".5" are forms that strtod takes but JSON does not. "1e400x" shows that
  // text out of a double's range is still checked to its end.
  for (const char* text : {"", "-", "1", "-0", "1.", ".5", "01.5", "1e", "1e+", "+1.5", "1.5 ",
                           "1e400x", "0x1p3", "inf", "nan"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Value::from_number_text(text), std::invalid_argument);
  }
}

TEST(Value, MachineIntegersBecomeExactText) {
  EXPECT_EQ(Value(std::numeric_limits<long long>::min()).as_integer().digits,
            "-9223372036854775808");
  // 2^64 - 1 is beyond int64, so it is held under the unsigned tag; read as signed, the same bits
  // would give -1.
  EXPECT_EQ(Value(std::numeric_limits<unsigned long long>::max()).as_integer().digits,
            "18446744073709551615");
  EXPECT_EQ(Value(-5).as_integer().digits, "-5");
}

TEST(Value, RejectsDoublesJsonCannotHold) {
  // JSON has no text for infinity or NaN, so they are refused when the value is made, not when it
  // is written.
  EXPECT_THROW(Value{std::numeric_limits<double>::infinity()}, std::invalid_argument);
  EXPECT_THROW(Value(std::nan("")), std::invalid_argument);
}

TEST(Value, AccessorsNameTheExpectedAndTheActualKind) {
  const Value text("x");
  // Caught by hand because EXPECT_THROW checks an exception's type but not its message.
  try {
    (void)text.as_integer();
    ADD_FAILURE() << "no TypeError";
  } catch (const TypeError& e) {
    EXPECT_STREQ(e.what(), "expected an integer, found a string");
  }
  EXPECT_THROW((void)Value(1).as_double(), TypeError);  // an integer is not a double
  EXPECT_THROW((void)Value(1.0).as_integer(), TypeError);
  // No kind stands in for a similar one: null is not an empty object, an empty object is not an
  // empty array, and 0 is not false.
  EXPECT_THROW((void)Value().as_object(), TypeError);
  EXPECT_THROW((void)Value(Object()).as_array(), TypeError);
  EXPECT_THROW((void)Value(0).as_bool(), TypeError);
  EXPECT_THROW((void)Value(true).as_string(), TypeError);
}

// Short strings sit inside the value, read in overlapping pieces by length:
// every length on either side of the limit keeps each byte, zero and 0xFF too.
TEST(Value, StringsOfEveryShortLengthKeepTheirBytes) {
  std::string all;
  // Bytes at multiples of 3 count down from 0xFF (0xFF, 0xFC, ...), the others are i * 7, at most
  // 217, so each fits a byte.
  for (int i = 0; i < 32; ++i) all += static_cast<char>(i % 3 == 0 ? 0xFF - i : i * 7);
  all[5] = '\0';
  // Up to 14 bytes sit inside the value and 15 or more take a block, so the lengths 0 to 32 cross
  // that limit.
  for (std::size_t n = 0; n <= all.size(); ++n) {
    const std::string text = all.substr(0, n);
    const Value v(text);
    EXPECT_EQ(v.as_string(), text) << n << " bytes";
    Value source(text);
    const Value moved(std::move(source));
    EXPECT_EQ(moved.as_string(), text) << n << " bytes, moved";
  }
}

TEST(Value, KindsOfEqualLookingValuesDiffer) {
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value("1"), Value(1));
  EXPECT_NE(Value(), Value(false));
  EXPECT_NE(Value(Array()), Value(Object()));
  EXPECT_EQ(Value(Array{1, "a", nullptr}), Value(Array{1, "a", nullptr}));
  EXPECT_NE(Value(Array{1, 2}), Value(Array{1}));
}

TEST(Value, CopiesAreIndependent) {
  Object inner;
  inner.set("list", Array{1, 2});
  Value original(Array{Value(std::move(inner))});
  Value copy = original;
  // Changes the innermost array through the copy alone; a block shared at any level would make the
  // original show 3 as well.
  copy.as_array()[0].as_object().find("list")->as_array()[1] = 3;
  EXPECT_EQ(write_compact(original), R"([{"list":[1,2]}])");
  EXPECT_EQ(write_compact(copy), R"([{"list":[1,3]}])");
}

TEST(Value, AssigningFromItsOwnChildIsSafe) {
  // Each level named: clang reads Array{Array{...}} as a copy, not a nesting.
  Value v(Array{Value(Array{Value(Array{"deep"})})});
  // The source lies in the block that v gives up, so its content must be taken before that block
  // is freed. Each assignment strips one level: [[["deep"]]] becomes [["deep"]], then ["deep"].
  v = v.as_array()[0];  // copy
  EXPECT_EQ(write_compact(v), R"([["deep"]])");
  v = std::move(v.as_array()[0]);
  EXPECT_EQ(write_compact(v), R"(["deep"])");

  Object o;
  Object child;
  child.set("k", 1);
  o.set("child", std::move(child));
  // The same hazard for an object: the source is held by a member of the object being overwritten.
  o = o.find("child")->as_object();
  EXPECT_EQ(names_of(o), std::vector<std::string>{"k"});
  Object outer;
  outer.set("child", std::move(o));
  outer = std::move(outer.find("child")->as_object());
  EXPECT_EQ(names_of(outer), std::vector<std::string>{"k"});
}

TEST(Value, AMovedFromValueIsNull) {
  Value from(Array{1});
  Value to = std::move(from);
  EXPECT_TRUE(from.is_null());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(to, Value(Array{1}));
}

// Copying, comparing, writing and destroying do not recurse: a value far
// deeper than any parsed one must not overflow the stack.
TEST(Value, HandlesAHandBuiltMillionLevelsDeepValue) {
  constexpr std::size_t kDepth = 1000000;
  Value arrays;
  Value objects;
  // Wraps from the inside out. Moving the last level into the next keeps each step's cost
  // constant, where copying would walk the whole nest again.
  for (std::size_t i = 0; i < kDepth; ++i) {
    Array a;
    a.push_back(std::move(arrays));
    arrays = Value(std::move(a));
    Object o;
    o.set("k", std::move(objects));
    objects = Value(std::move(o));
  }
  Value copy = objects;
  EXPECT_EQ(copy, objects);
  // Replacing the outermost member drops all the levels below it at once, so this exercises deep
  // destruction too.
  copy.as_object().set("k", 1);
  EXPECT_NE(copy, objects);

  const std::string compact = write_compact(arrays);
  // One bracket to open and one to close each level, plus the four letters of the innermost null.
  EXPECT_EQ(compact.size(), 2 * kDepth + 4);
  EXPECT_EQ(compact.substr(kDepth - 2, 8), "[[null]]");
  // Each level takes six characters, five for {"k": and one for the closing brace.
  EXPECT_EQ(write_compact(objects).size(), 6 * kDepth + 4);
}

}  // namespace
}  // namespace json
