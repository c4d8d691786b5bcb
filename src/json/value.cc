/*
 * Stores each JSON value in two words: a tag together with either the content itself or the
 * address of a block the value owns. Copying, comparing and destroying go through TreeWalks, which
 * keeps its unfinished nodes in a vector, so deep nesting costs heap and not call stack. Object
 * keeps its members in order in a vector and, above kMaxMembersWithoutIndex, a NameIndex of their
 * places that has to change in step with it. Integers beyond 64 bits and numbers beyond a double
 * are kept as text. Each number has one stored form, which lets equality begin by comparing tags.
 */
#include "json/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "json/internal/block_pool.h"
#include "json/internal/name_index.h"
#include "json/internal/number_scan.h"

namespace json {

namespace {

// Blocks from here are given back with std::free in release, so new and delete must not be mixed
// in. malloc may return null for 0 bytes, which is no failure: an empty array can have a null
// block.
void* allocate(std::size_t bytes) {
  void* block = std::malloc(bytes);
  if (block == nullptr && bytes != 0) throw std::bad_alloc();
  return block;
}

}  // namespace

// Tree walks that must not recurse: a value built by hand may be nested far
// deeper than the call stack allows.
struct TreeWalks {
  // Scalars and strings count 0, and so do empty containers, so a loop over the children needs no
  // check of the kind.
  static std::size_t child_count(const Value& v) {
    if (v.tag() == Value::Tag::array) return v.size();
    if (v.tag() == Value::Tag::object) return v.load<const Object*>()->members_.size();
    return 0;
  }

  // Needs i below child_count(v). Whatever is not an array is taken for an object here, so a
  // scalar must never reach this.
  template <typename V>  // Value or const Value
  static V& child(V& v, std::size_t i) {
    if (v.tag() == Value::Tag::array) return v.template load<V*>()[i];
    return v.template load<Object*>()->members_[i].value;
  }

  static bool has_children(const Value& v) { return child_count(v) != 0; }

  // The node itself: scalars whole, containers with their children still null.
  static Value copy_node(const Value& from) {
    Value copy;
    switch (from.tag()) {
      case Value::Tag::long_integer:
      case Value::Tag::long_number:
      case Value::Tag::long_string:
        copy.store_text({from.load<const char*>(), from.size()}, from.tag());
        break;
      case Value::Tag::array: {
        const std::size_t count = from.size();
        Value* elements = Value::allocate_values(count);
        // The block is raw memory. The elements must be real nulls before copy_children assigns to
        // them, because assignment also disposes of the old value.
        for (std::size_t i = 0; i < count; ++i) new (&elements[i]) Value();
        copy.store_block(Value::Tag::array, elements, count);
        break;
      }
      case Value::Tag::object: {
        const Object& o = *from.load<const Object*>();
        // Held by a unique_ptr until the end, since copying the names or the index may throw
        // before the value owns the object.
        auto shaped = std::make_unique<Object>();
        shaped->members_.reserve(o.members_.size());
        for (const Member& m : o.members_) shaped->members_.push_back({m.name, {}});
        // The members keep their places, so the places in the source's index are right for the
        // copy too.
        if (o.index_) shaped->index_ = std::make_unique<NameIndex>(*o.index_);
        copy.store(Value::Tag::object, shaped.release());
        break;
      }
      default:
        // What is left holds its whole content in its own bytes, short strings included, so
        // copying the bytes copies the value.
        std::memcpy(copy.bytes_, from.bytes_, sizeof copy.bytes_);
    }
    return copy;
  }

  using CopyWork = std::vector<std::pair<const Value*, Value*>>;

  // Gives the children of `to` (already shaped like `from`) their nodes and
  // queues those that have children of their own.
  static void copy_children(const Value& from, Value& to, CopyWork& pending) {
    for (std::size_t i = 0, n = child_count(from); i < n; ++i) {
      const Value& source = child(from, i);
      Value& target = child(to, i);
      target = copy_node(source);
      // Both addresses stay good while they wait: the source is not changed, and the copied
      // containers already have their final size, so nothing moves.
      if (has_children(source)) pending.emplace_back(&source, &target);
    }
  }

  // Needs `to` to be copy_node(from) already. Each turn fills one container, and the order does
  // not matter because each entry names its own target.
  static void copy_tree(const Value& from, Value& to) {
    CopyWork pending;
    copy_children(from, to, pending);
    while (!pending.empty()) {
      auto [source, target] = pending.back();
      pending.pop_back();
      copy_children(*source, *target, pending);
    }
  }

  using CompareWork = std::vector<std::pair<const Value*, const Value*>>;

  // Order counts: {"a":1,"b":2} and {"b":2,"a":1} are not equal. On false, pairs may be left in
  // `pending`; the callers then stop and drop them.
  static bool same_names(const Object& a, const Object& b, CompareWork& pending) {
    if (a.members_.size() != b.members_.size()) return false;
    for (std::size_t i = 0; i < a.members_.size(); ++i) {
      if (a.members_[i].name != b.members_[i].name) return false;
      pending.emplace_back(&a.members_[i].value, &b.members_[i].value);
    }
    return true;
  }

  // Compares the nodes themselves and queues their children.
  static bool same_node(const Value& a, const Value& b, CompareWork& pending) {
    // Enough to tell the integer 1 from the number 1.0. It also compares the lengths of short
    // strings, as their tag includes the length.
    if (a.tag() != b.tag()) return false;
    switch (a.tag()) {
      case Value::Tag::array: {
        if (a.size() != b.size()) return false;
        const Value* x = a.load<const Value*>();
        const Value* y = b.load<const Value*>();
        for (std::size_t i = 0; i < a.size(); ++i) pending.emplace_back(&x[i], &y[i]);
        return true;
      }
      case Value::Tag::object:
        return same_names(*a.load<const Object*>(), *b.load<const Object*>(), pending);
      case Value::Tag::number:
        // Compared as doubles and not as bits, so 0.0 equals -0.0.
        return a.load<double>() == b.load<double>();
      case Value::Tag::long_integer:
        return a.as_integer() == b.as_integer();
      case Value::Tag::long_number:
        // Compared as written: 1e400 and 10e399 are different values here although they name the
        // same number.
        return a.number_text() == b.number_text();
      default:
        // Booleans and null are their tags; integers are canonical.
        return a.is_string() ? a.as_string() == b.as_string()
                             : a.load<std::uint64_t>() == b.load<std::uint64_t>();
    }
  }

  // Takes the newest pair first and stops at the first difference. An empty list means all that
  // was queued is equal.
  static bool drain(CompareWork& pending) {
    while (!pending.empty()) {
      auto [a, b] = pending.back();
      pending.pop_back();
      if (!same_node(*a, *b, pending)) return false;
    }
    return true;
  }

  // Frees the blocks of `v`'s children that have no children themselves and
  // moves out those that do, so that what stays behind owns nothing and
  // nothing is destroyed by recursion. The last of them comes back, to be
  // taken apart next without a turn on the stack: a chain of nested
  // containers goes through none.
  static Value take_apart(Value& v, std::vector<Value>& nested, block_pool::Freer& freer) {
    Value last;
    for (std::size_t i = 0, n = child_count(v); i < n; ++i) {
      Value& c = child(v, i);
      // A child without a block is only bytes inside its parent's storage and goes when that does.
      if (!c.owns_block()) continue;
      if (has_children(c)) {
        // For [[1],[2],[3]] the arrays [1] and [2] end up in `nested` and [3] is returned.
        if (!last.is_null()) nested.push_back(std::move(last));
        last = std::move(c);
      } else {
        // Also clears the child, so that a later destructor does not free the block again.
        c.release(freer);
      }
    }
    return last;
  }
};

namespace {

// The digits of an integer's text without their sign and leading zeros
// (empty for zero); false when the text is no integer.
bool split_integer(std::string_view text, bool& negative, std::string_view& digits) {
  // "-007" gives negative and the digits "7"; "-0" gives negative and no digits, which the caller
  // must treat as zero. A lone "-" is refused below.
  negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const std::size_t first = text.find_first_not_of('0');
  digits = first == std::string_view::npos ? std::string_view() : text.substr(first);
  return true;
}

// Whether text is a JSON number with a fraction or an exponent.
bool is_fractional_number(std::string_view text) {
  if (text.empty()) return false;
  const char* const end = text.data() + text.size();
  bool integer = false;
  const char* fault = nullptr;
  // The scan has to use up the whole text and must not report an integer, so both "1.5x" and "12"
  // are refused.
  return scan_number(text.data(), end, integer, fault) == end && !integer;
}

// As it never returns, a switch such as the one in integer_text may end in this call without
// giving a result.
[[noreturn]] void throw_kind(Value::Kind expected, Value::Kind actual) {
  throw TypeError("expected " + std::string(kind_name(expected)) + ", found " +
                  std::string(kind_name(actual)));
}

}  // namespace

Object::Object() = default;
Object::Object(const Object& other)
    : members_(other.members_),
      index_(other.index_ ? std::make_unique<NameIndex>(*other.index_) : nullptr) {}
// Both parts move together, so the object left behind has no members and no index and the two
// still agree.
Object::Object(Object&&) noexcept = default;
Object::~Object() = default;

// Through a temporary, so that assigning an object from one of its own
// members does not read what the assignment is destroying.
Object& Object::operator=(const Object& other) {
  Object copy(other);
  return *this = std::move(copy);
}

Object& Object::operator=(Object&& other) noexcept {
  // The old members leave in `taken` and are destroyed only on return, when the new ones are
  // already in place. Assigning an object to itself also works: its members go out and come back.
  Object taken(std::move(other));
  std::swap(members_, taken.members_);
  std::swap(index_, taken.index_);
  return *this;
}

// The last value of a repeated name wins, at the place of the first. With a=1, b=2, a=3, c=4 the
// third member finds place 0 and puts 3 there, c moves down from 3 to 2, and the result is a=3,
// b=2, c=4.
Object::Object(std::vector<Member> members) : members_(std::move(members)) {
  // The first of each name stays, moved down over the repeats before it.
  const std::size_t count = members_.size();
  if (count > kMaxMembersWithoutIndex) {
    index_ = std::make_unique<NameIndex>();
    index_->reserve(count);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Gives `kept` for a new name and the earlier place for a repeat. Only the first `kept`
    // members count as present; those between `kept` and i are leftovers already moved from or
    // merged.
    const std::size_t place = index_ ? index_->insert(members_[i].name, kept, members_)
                                     : place_of(members_[i].name, kept);
    if (place != kept) {
      members_[place].value = std::move(members_[i].value);
      continue;
    }
    // The test avoids moving a member onto itself, which happens as long as no name has repeated.
    if (i != kept) members_[kept] = std::move(members_[i]);
    ++kept;
  }
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(kept), members_.end());
  // Repeats may have brought the count back under the limit, where objects go without an index.
  if (kept <= kMaxMembersWithoutIndex) index_.reset();
}

// Returns `count` when the name is absent. Without an index only the first `count` members are
// searched, one after another.
std::size_t Object::place_of(std::string_view name, std::size_t count) const {
  if (index_) {
    const std::size_t place = index_->find(name, members_);
    return place == NameIndex::kAbsent ? count : place;
  }
  std::size_t i = 0;
  while (i < count && members_[i].name != name) ++i;
  return i;
}

// Null when the name is absent. The address points into the member vector, so adding a member may
// make it invalid.
const Value* Object::find(std::string_view name) const {
  const std::size_t place = place_of(name, members_.size());
  return place == members_.size() ? nullptr : &members_[place].value;
}

Value* Object::find(std::string_view name) {
  return const_cast<Value*>(std::as_const(*this).find(name));
}

// Built aside and put in place last, so index_ stays null if this throws. Reserving for the
// vector's capacity leaves room for the members it can still take without growing.
void Object::build_index() {
  auto index = std::make_unique<NameIndex>();
  index->reserve(members_.capacity());
  for (std::size_t i = 0; i < members_.size(); ++i) index->insert(members_[i].name, i, members_);
  index_ = std::move(index);
}

// An existing name keeps its place and only its value changes; a new one goes to the end. The
// reference returned is good until another member is added.
Value& Object::set(std::string name, Value value) {
  const std::size_t size = members_.size();
  if (const std::size_t place = place_of(name, size); place != size) {
    return members_[place].value = std::move(value);
  }
  // Before the member is added, so that if this throws the members and the index still agree.
  if (index_) index_->reserve(size + 1);
  members_.push_back({std::move(name), std::move(value)});
  if (index_) {
    index_->insert(members_.back().name, size, members_);
  } else if (members_.size() > kMaxMembersWithoutIndex) {
    try {
      build_index();
    } catch (...) {
      // Without this a failed build would leave the new member in an object whose caller was told
      // that set had failed.
      members_.pop_back();
      throw;
    }
  }
  return members_.back().value;
}

std::size_t Object::size() const { return members_.size(); }
std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
std::vector<Member>::const_iterator Object::end() const { return members_.end(); }

bool operator==(const Object& a, const Object& b) {
  TreeWalks::CompareWork pending;
  return TreeWalks::same_names(a, b, pending) && TreeWalks::drain(pending);
}

// The memory is raw: each of the `count` values has to be constructed in place before it is read,
// assigned to or handed over.
Value* Value::allocate_values(std::size_t count) {
  return static_cast<Value*>(allocate(count * sizeof(Value)));
}

void Value::throw_too_large() {
  throw std::length_error("a JSON string or array of 4 GiB or more");
}

// Writes over the value without freeing what it held, so it is for values that own nothing yet.
// Only strings can be stored inline: a long number such as "1e400" gets a block even though it is
// short.
void Value::store_text(std::string_view text, Tag long_tag) {
  if (long_tag == Tag::long_string && text.size() <= kMaxShortString) {
    std::uint64_t words[2] = {0, 0};
    std::memcpy(words, text.data(), text.size());
    const auto tag = static_cast<Tag>(static_cast<std::size_t>(Tag::short_string) + text.size());
    // The length is kept in the tag: "abc" gets short_string + 3. Joining the tag with OR works
    // because a text of at most kMaxShortString bytes leaves the tag's bits zero.
    store_words(words[0], words[1] | high_word(tag));
    return;
  }
  if (text.size() > kMaxBlockSize) throw_too_large();
  void* block = allocate(text.size());
  std::memcpy(block, text.data(), text.size());
  store_block(long_tag, block, text.size());
}

// Frees this value's own block and nothing below it, so the children must have been taken out
// first, as take_apart does.
void Value::release(block_pool::Freer& pooled_blocks) noexcept {
  switch (tag()) {
    case Tag::long_integer:
    case Tag::long_number:
    case Tag::long_string:
      std::free(load<void*>());
      break;
    case Tag::array:  // of values that own nothing, none needs destroying
      // A block from the pool must go back through the Freer; std::free would be given an address
      // that malloc did not return.
      if (pooled()) {
        pooled_blocks.free(load<void*>());
      } else {
        std::free(load<void*>());
      }
      break;
    case Tag::object:
      // Runs the destructors of the members. They have nothing left to free by now, so this does
      // not go deeper.
      delete load<Object*>();
      break;
    default:
      break;
  }
  // Leaves no address behind, so that destroying the value afterwards frees nothing twice.
  store_words(0, 0);
}

Value::Value(const Integer& i) : Value(from_digits(i.digits)) {}

Value Value::from_digits(std::string_view text) {
  bool negative = false;
  std::string_view digits;
  if (!split_integer(text, negative, digits)) {
    throw std::invalid_argument("not an integer: \"" + std::string(text) + "\"");
  }
  if (digits.empty()) return Value(0);
  // The largest unsigned 64-bit value, 18446744073709551615, has 20 digits. Not all numbers of 20
  // digits fit, so from_chars still reports the ones that overflow, and those are kept as text.
  constexpr std::size_t kMostDigitsOf64Bits = 20;
  if (digits.size() <= kMostDigitsOf64Bits) {
    std::uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error == std::errc()) {
      constexpr auto kMaxSigned =
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      if (!negative) return Value(static_cast<unsigned long long>(magnitude));
      if (magnitude <= kMaxSigned) return Value(-static_cast<long long>(magnitude));
      // The smallest signed value has a magnitude one above the largest, so it cannot be made by
      // negating a long long. -9223372036854775809 fits neither test and is kept as text.
      if (magnitude == kMaxSigned + 1) return Value(std::numeric_limits<long long>::min());
    }
  }
  Value v;
  // The text is rebuilt from the sign and the stripped digits, so "-000" before a long number
  // leaves no trace and equal integers have equal texts.
  const std::size_t size = digits.size() + (negative ? 1 : 0);
  char* block = static_cast<char*>(allocate(size));
  if (negative) block[0] = '-';
  std::memcpy(block + size - digits.size(), digits.data(), digits.size());
  v.store_block(Tag::long_integer, block, size);
  return v;
}

Value Value::from_number_text(std::string_view text) {
  if (!is_fractional_number(text)) {
    throw std::invalid_argument("not a number with a fraction or an exponent: \"" +
                                std::string(text) + "\"");
  }
  double d = 0;
  // from_chars ignores the locale and reports both too large and too small as out of range, so
  // 1e400 and 1e-400 both keep their text instead of becoming infinity or zero.
  if (std::from_chars(text.data(), text.data() + text.size(), d).ec == std::errc()) return Value(d);
  Value v;
  v.store_text(text, Tag::long_number);
  return v;
}

Value::Value(double d) {
  // Because of this check a stored double is never NaN, so a value always equals its own copy.
  if (!std::isfinite(d)) throw std::invalid_argument("JSON has no infinite or NaN numbers");
  store(Tag::number, d);
}

Value::Value(std::string_view s) { store_text(s, Tag::long_string); }

Value::Value(Array a) {
  Value* elements = allocate_values(a.size());
  // Constructs in place because the block is raw memory. The elements are moved, so nested values
  // change owner without a deep copy.
  for (std::size_t i = 0; i < a.size(); ++i) new (&elements[i]) Value(std::move(a[i]));
  store_block(Tag::array, elements, a.size());
}

Value::Value(Object o) { store(Tag::object, new Object(std::move(o))); }

// Once the delegated constructor is done, this value counts as built, so its destructor runs if
// copy_tree throws. Children not yet reached are still null, which makes the partial copy fit to
// destroy.
Value::Value(const Value& other) : Value(TreeWalks::copy_node(other)) {
  if (TreeWalks::has_children(other)) TreeWalks::copy_tree(other, *this);
}

Value& Value::operator=(const Value& other) {
  // If copying throws, the old value is untouched, as nothing is replaced before the copy is
  // complete.
  Value copy(other);
  return *this = std::move(copy);
}

// Takes the bytes first: `other` may live inside the value being replaced,
// which `taken` then destroys.
Value& Value::replace(Value&& other) noexcept {
  Value taken(std::move(other));
  std::swap(bytes_, taken.bytes_);
  return *this;
}

// The children come out of a container before its block is freed, as they live in it. For
// [[1],[[2]]] the first step stores [1] and returns [[2]]; then [[2]] and [2] are freed in turn,
// and [1] comes off the stack last.
void Value::destroy() {
  block_pool::Freer pooled_blocks;
  std::vector<Value> pending;
  Value next = TreeWalks::take_apart(*this, pending, pooled_blocks);
  release(pooled_blocks);
  while (!next.is_null() || !pending.empty()) {
    // The last container had no nested one to go on with, so the next comes from the stack.
    if (next.is_null()) {
      next = std::move(pending.back());
      pending.pop_back();
    }
    Value last = TreeWalks::take_apart(next, pending, pooled_blocks);
    next.release(pooled_blocks);
    next = std::move(last);
  }
}

Value::Kind Value::kind() const {
  switch (tag()) {
    case Tag::null:
      return Kind::null;
    case Tag::falsity:
    case Tag::truth:
      return Kind::boolean;
    case Tag::signed_integer:
    case Tag::unsigned_integer:
    case Tag::long_integer:
      return Kind::integer;
    case Tag::number:
    case Tag::long_number:
      return Kind::number;
    case Tag::array:
      return Kind::array;
    case Tag::object:
      return Kind::object;
    // Strings have many tags, one for each short length and one for long ones, so they take the
    // default.
    default:
      return Kind::string;
  }
}

bool Value::as_bool() const {
  if (!is_bool()) throw_kind(Kind::boolean, kind());
  return tag() == Tag::truth;
}

// The view points into `room` for 64-bit integers and into the value's block for longer ones, so
// it is good only while both are alive and unchanged.
std::string_view Value::integer_text(IntegerRoom& room) const {
  const auto written = [&room](auto i) {
    return std::string_view(room, std::to_chars(room, room + sizeof room, i).ptr);
  };
  switch (tag()) {
    case Tag::signed_integer:
      return written(load<std::int64_t>());
    case Tag::unsigned_integer:
      return written(load<std::uint64_t>());
    case Tag::long_integer:
      return {load<const char*>(), size()};
    default:
      throw_kind(Kind::integer, kind());
  }
}

Integer Value::as_integer() const {
  IntegerRoom room;
  return {std::string(integer_text(room))};
}

double Value::as_double() const {
  // Must come first: a long number passes is_number, and its bytes hold an address that would
  // otherwise be read as a double.
  if (tag() == Tag::long_number) {
    throw std::out_of_range("beyond the range of a double: " + std::string(number_text()));
  }
  if (!is_number()) throw_kind(Kind::number, kind());
  return load<double>();
}

// The view of a short string points into the value itself, so moving or replacing the value makes
// it invalid.
std::string_view Value::as_string() const {
  if (tag() == Tag::long_string) return {load<const char*>(), size()};
  if (!is_string()) throw_kind(Kind::string, kind());
  return {reinterpret_cast<const char*>(bytes_),
          static_cast<std::size_t>(tag()) - static_cast<std::size_t>(Tag::short_string)};
}

// The span refers to the value's own block and ends with it; an empty array gives an empty span.
std::span<const Value> Value::as_array() const {
  if (!is_array()) throw_kind(Kind::array, kind());
  return {load<const Value*>(), size()};
}

std::span<Value> Value::as_array() {
  if (!is_array()) throw_kind(Kind::array, kind());
  return {load<Value*>(), size()};
}

const Object& Value::as_object() const {
  if (!is_object()) throw_kind(Kind::object, kind());
  return *load<const Object*>();
}

// Casting const away is sound because this overload is only called on a value that is not const.
Object& Value::as_object() { return const_cast<Object&>(std::as_const(*this).as_object()); }

bool operator==(const Value& a, const Value& b) {
  TreeWalks::CompareWork pending;
  return TreeWalks::same_node(a, b, pending) && TreeWalks::drain(pending);
}

// The names carry their articles so that throw_kind can form "expected an integer, found a string"
// from them.
std::string_view kind_name(Value::Kind kind) {
  // In the order of Value::Kind.
  constexpr std::string_view kNames[] = {
      "null",     "a boolean", "an integer", "a floating-point number",
      "a string", "an array",  "an object",
  };
  return kNames[static_cast<std::size_t>(kind)];
}

}  // namespace json
