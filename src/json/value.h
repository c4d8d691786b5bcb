// A JSON value that keeps what a round trip must not change: the order of an
// object's members and the exact value of every integer, however large.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/name_index.h"

namespace json {

class Value;
struct Member;
struct TreeWalks;
using Array = std::vector<Value>;

// Thrown when a value is read as a kind it is not.
class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An ordered map: members keep the order of parsing or insertion; setting an
// existing member keeps its place, a new member goes last. A small object is
// searched by a scan, which costs less than hashing a name; a larger one has a
// hash index, so that no lookup scans many members.
class Object {
 public:
  Object();
  // The members in this order, but a repeated name keeps its first place and
  // takes its last value.
  explicit Object(std::vector<Member> members);
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  const Value* find(std::string_view name) const;  // nullptr when absent
  Value* find(std::string_view name);
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  Value& set(std::string name, Value value);  // in place, or appended

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;

  // Equal when the same names hold equal values in the same order.
  friend bool operator==(const Object&, const Object&);

 private:
  friend struct TreeWalks;  // copies, compares and tears down nested values without recursion

  // Objects up to this size are searched by a scan, larger ones by the index.
  static constexpr std::size_t kMaxMembersWithoutIndex = 16;

  // The place of the first of `count` members with this name, or `count`.
  std::size_t place_of(std::string_view name, std::size_t count) const;
  void build_index();

  std::vector<Member> members_;
  // Each name's place, once the object has more than kMaxMembersWithoutIndex
  // members. Kept apart so that an object is small enough to sit inside a
  // Value.
  std::unique_ptr<NameIndex> index_;
};

// An integer exactly as received: canonical decimal text ("-0" becomes "0").
struct Integer {
  std::string digits;
  friend bool operator==(const Integer&, const Integer&) = default;
};

class Value {
 public:
  enum class Kind { null, boolean, integer, number, string, array, object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(int i) : Value(static_cast<long long>(i)) {}
  Value(long i) : Value(static_cast<long long>(i)) {}
  Value(long long i);
  Value(unsigned i) : Value(static_cast<unsigned long long>(i)) {}
  Value(unsigned long i) : Value(static_cast<unsigned long long>(i)) {}
  Value(unsigned long long i);
  Value(Integer i);  // canonicalises the text; throws std::invalid_argument if it is no integer
  Value(double d);   // a finite double; throws std::invalid_argument otherwise
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a);
  Value(Object o);

  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();  // iterative: deep values do not recurse

  Kind kind() const;
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_integer() const { return kind() == Kind::integer; }
  bool is_number() const { return kind() == Kind::number; }  // a double
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  // Each throws TypeError when the value is of another kind.
  bool as_bool() const;
  const Integer& as_integer() const;
  double as_double() const;  // a double, not an integer
  const std::string& as_string() const;
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  friend bool operator==(const Value&, const Value&);  // iterative, like copy and destruction

 private:
  friend struct TreeWalks;

  // Containers sit inside the value: a value costs no allocation of its own.
  using Data = std::variant<std::nullptr_t, bool, Integer, double, std::string, Array, Object>;
  Data data_{nullptr};
};

struct Member {
  std::string name;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

// The name of a kind for diagnostics: "null", "a boolean", "an integer", ...
std::string_view kind_name(Value::Kind kind);

}  // namespace json
