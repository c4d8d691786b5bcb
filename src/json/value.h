// A JSON value that keeps what a round trip must not change: the order of an
// object's members and the exact value of every integer, however large.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace json {

class Value;
struct Member;
struct TreeWalks;
class ElementStack;
class NameIndex;
namespace block_pool {
class Freer;
}
// What an array is built from; a value holds its elements in one block of
// the exact size.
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
  // members.
  std::unique_ptr<NameIndex> index_;
};

// An integer exactly as received: canonical decimal text ("-0" becomes "0").
struct Integer {
  std::string digits;
  friend bool operator==(const Integer&, const Integer&) = default;
};

// Sixteen bytes: null, booleans, integers of 64 bits, doubles and strings of
// up to 14 bytes sit inside the value; longer strings and integers, numbers
// beyond a double's range, arrays and objects have one block of their own. A value holds no pointer
// into itself, so that its move constructor copies its bytes.
class Value {
 public:
  enum class Kind { null, boolean, integer, number, string, array, object };

  Value() { store_words(0, 0); }
  Value(std::nullptr_t) : Value() {}
  Value(bool b) { store_words(0, high_word(b ? Tag::truth : Tag::falsity)); }
  Value(int i) : Value(static_cast<long long>(i)) {}
  Value(long i) : Value(static_cast<long long>(i)) {}
  Value(long long i) { store(Tag::signed_integer, static_cast<std::int64_t>(i)); }
  Value(unsigned i) : Value(static_cast<unsigned long long>(i)) {}
  Value(unsigned long i) : Value(static_cast<unsigned long long>(i)) {}
  Value(unsigned long long i) {
    if (i <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
      store(Tag::signed_integer, static_cast<std::int64_t>(i));
    } else {
      store(Tag::unsigned_integer, static_cast<std::uint64_t>(i));
    }
  }
  Value(const Integer&
            i);     // canonicalises the text; throws std::invalid_argument if it is no integer
  Value(double d);  // a finite double; throws std::invalid_argument otherwise
  Value(std::string_view s);
  Value(const std::string& s) : Value(std::string_view(s)) {}
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(Array a);
  Value(Object o);

  Value(const Value&);
  Value(Value&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.store_words(0, 0);
  }
  Value& operator=(const Value&);
  Value& operator=(Value&& other) noexcept {
    if (owns_block()) return replace(std::move(other));
    if (this != &other) {
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.store_words(0, 0);
    }
    return *this;
  }
  ~Value() {  // iterative: deep values do not recurse
    if (owns_block()) destroy();
  }

  // As Value(Integer{std::string(digits)}), without the copy.
  static Value from_digits(std::string_view digits);
  // The number of a JSON number's text with a fraction or an exponent: its
  // double, or when it is beyond a double's range (1e400, 1e-400) the text
  // itself, kept as it came. Throws std::invalid_argument for other text.
  static Value from_number_text(std::string_view text);

  Kind kind() const;
  bool is_null() const { return tag() == Tag::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_integer() const { return kind() == Kind::integer; }
  // A floating-point number: a double, or text beyond a double's range.
  bool is_number() const { return tag() == Tag::number || tag() == Tag::long_number; }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return tag() == Tag::array; }
  bool is_object() const { return tag() == Tag::object; }

  // Each throws TypeError when the value is of another kind.
  bool as_bool() const;
  Integer as_integer() const;
  // The same text without a string of its own: in `room` when the integer
  // fits 64 bits.
  using IntegerRoom = char[20];
  std::string_view integer_text(IntegerRoom& room) const;
  // A number a double holds, not an integer; throws std::out_of_range for a
  // number beyond a double's range.
  double as_double() const;
  // The text of a number beyond a double's range; empty for any other value.
  std::string_view number_text() const {
    if (tag() != Tag::long_number) return {};
    return {load<const char*>(), size()};
  }
  std::string_view as_string() const;
  std::span<const Value> as_array() const;
  std::span<Value> as_array();
  const Object& as_object() const;
  Object& as_object();

  friend bool operator==(const Value&, const Value&);  // iterative, like copy and destruction

 private:
  friend struct TreeWalks;
  friend class ElementStack;

  // The kind and how it is held; a short string's tag also tells its length.
  enum class Tag : std::uint8_t {
    null,
    falsity,
    truth,
    signed_integer,    // an int64 in the bytes
    unsigned_integer,  // a uint64 beyond int64
    number,
    // From here to object, the value owns a block.
    long_integer,  // text in a block
    long_number,   // the text, in a block, of a number beyond a double's range
    long_string,   // a block of `size` bytes
    array,         // a block of `size` values
    object,        // an Object of its own
    short_string   // and on: short_string + its length, the bytes inside
  };
  Tag tag() const { return static_cast<Tag>(bytes_[kTagByte]); }
  bool owns_block() const { return tag() >= Tag::long_integer && tag() <= Tag::object; }
  void destroy();                          // of a value that owns a block
  Value& replace(Value&& other) noexcept;  // a value that owns a block
  static constexpr std::size_t kMaxShortString = 14;

  // T is often a pointer, whose own bytes are what is kept: clang-tidy takes
  // its size for a mistaken size of what it points to.
  template <typename T>
  T load() const {  // from the first bytes
    T t;
    std::memcpy(&t, bytes_, sizeof t);  // NOLINT(bugprone-sizeof-expression)
    return t;
  }
  template <typename T>
  void store(Tag tag, T t) {                           // eight bytes first
    static_assert(sizeof t == sizeof(std::uint64_t));  // NOLINT(bugprone-sizeof-expression)
    std::uint64_t low;
    std::memcpy(&low, &t, sizeof low);
    store_words(low, high_word(tag));
  }
  std::uint32_t size() const {  // of a block
    std::uint32_t size;
    std::memcpy(&size, bytes_ + kSizeByte, sizeof size);
    return size;
  }
  // A block's address, its size and whether it comes from a block pool.
  void store_block(Tag tag, const void* block, std::size_t size, bool pooled = false) {
    if (size > kMaxBlockSize) throw_too_large();
    store_words(reinterpret_cast<std::uintptr_t>(block),
                high_word(tag, static_cast<std::uint32_t>(size), pooled));
  }
  static constexpr std::size_t kMaxBlockSize = std::numeric_limits<std::uint32_t>::max();
  [[noreturn]] static void throw_too_large();
  // Room for `count` values, none constructed yet; release() frees it.
  static Value* allocate_values(std::size_t count);
  void store_text(std::string_view text, Tag long_tag);  // a short string inside, else a block
  bool pooled() const { return bytes_[kPooledByte] != 0; }

  // The second eight bytes: a block's size (at kSizeByte), whether it is
  // pooled (kPooledByte, which the size leaves unused) and the tag
  // (kTagByte, the last).
  static constexpr std::size_t kSizeByte = 8;
  static constexpr std::size_t kPooledByte = 12;
  static constexpr std::size_t kTagByte = 15;
  static constexpr std::size_t shift_of(std::size_t byte) {  // in the second word
    return std::endian::native == std::endian::little ? 8 * (byte - kSizeByte)
                                                      : 8 * (kTagByte - byte);
  }
  static constexpr std::uint64_t high_word(Tag tag, std::uint32_t size = 0, bool pooled = false) {
    // The byte of the size's lowest eight bits: its first in little-endian
    // order, its last in big-endian.
    constexpr std::size_t kSizeLowByte =
        std::endian::native == std::endian::little ? kSizeByte : kSizeByte + 3;
    return std::uint64_t{size} << shift_of(kSizeLowByte) |
           std::uint64_t{pooled} << shift_of(kPooledByte) |
           std::uint64_t{static_cast<std::uint8_t>(tag)} << shift_of(kTagByte);
  }
  // The first eight bytes, then the second.
  void store_words(std::uint64_t low, std::uint64_t high) {
    std::memcpy(bytes_, &low, sizeof low);
    std::memcpy(bytes_ + sizeof low, &high, sizeof high);
  }
  // Frees the block and leaves null; an array's elements must own nothing.
  void release(block_pool::Freer& pooled_blocks) noexcept;

  alignas(8) unsigned char bytes_[16];
};
static_assert(sizeof(Value) == 16);

struct Member {
  std::string name;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

// The name of a kind for diagnostics: "null", "a boolean", "an integer", ...
std::string_view kind_name(Value::Kind kind);

}  // namespace json
