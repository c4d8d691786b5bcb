#include "json/value.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace json {

namespace {

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// Tree walks that must not recurse: a value built by hand may be nested far
// deeper than the call stack allows.
struct TreeWalks {
  static std::size_t child_count(const Value& v) {
    if (auto* a = std::get_if<Array>(&v.data_)) return a->size();
    if (auto* o = std::get_if<Object>(&v.data_)) return o->members_.size();
    return 0;
  }

  template <typename V>  // Value or const Value
  static V& child(V& v, std::size_t i) {
    if (auto* a = std::get_if<Array>(&v.data_)) return (*a)[i];
    return std::get<Object>(v.data_).members_[i].value;
  }

  static bool has_children(const Value& v) { return child_count(v) != 0; }

  // The node itself: scalars whole, containers with their children still null.
  static Value::Data copy_node(const Value& from) {
    return std::visit(Overloaded{
                          [](const Array& a) -> Value::Data { return Array(a.size()); },
                          [](const Object& o) -> Value::Data {
                            Object copy;
                            copy.members_.reserve(o.members_.size());
                            for (const Member& m : o.members_)
                              copy.members_.push_back({m.name, {}});
                            if (o.index_) copy.index_ = std::make_unique<NameIndex>(*o.index_);
                            return copy;
                          },
                          [](const auto& scalar) -> Value::Data { return scalar; },
                      },
                      from.data_);
  }

  using CopyWork = std::vector<std::pair<const Value*, Value*>>;

  // Gives the children of `to` (already shaped like `from`) their nodes and
  // queues those that have children of their own.
  static void copy_children(const Value& from, Value& to, CopyWork& pending) {
    for (std::size_t i = 0, n = child_count(from); i < n; ++i) {
      const Value& source = child(from, i);
      Value& target = child(to, i);
      target.data_ = copy_node(source);
      if (has_children(source)) pending.emplace_back(&source, &target);
    }
  }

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
    if (a.data_.index() != b.data_.index()) return false;
    if (auto* x = std::get_if<Array>(&a.data_)) {
      const Array& y = std::get<Array>(b.data_);
      if (x->size() != y.size()) return false;
      for (std::size_t i = 0; i < y.size(); ++i) pending.emplace_back(&(*x)[i], &y[i]);
      return true;
    }
    if (auto* x = std::get_if<Object>(&a.data_)) {
      return same_names(*x, std::get<Object>(b.data_), pending);
    }
    return a.data_ == b.data_;  // scalars
  }

  static bool drain(CompareWork& pending) {
    while (!pending.empty()) {
      auto [a, b] = pending.back();
      pending.pop_back();
      if (!same_node(*a, *b, pending)) return false;
    }
    return true;
  }

  // Moves out the children that have children themselves, so that what stays
  // behind is destroyed within two stack frames.
  static void move_nested_children(Value& v, std::vector<Value>& out) {
    for (std::size_t i = 0, n = child_count(v); i < n; ++i) {
      Value& c = child(v, i);
      if (has_children(c)) out.push_back(std::move(c));
    }
  }
};

namespace {

// Makes `digits` canonical decimal text in place; false when it is no integer.
bool canonicalise(std::string& digits) {
  const std::size_t sign = !digits.empty() && digits.front() == '-' ? 1 : 0;
  if (digits.size() == sign) return false;
  for (std::size_t i = sign; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
  }
  const std::size_t first = digits.find_first_not_of('0', sign);
  if (first == std::string::npos) {
    digits = "0";  // "-0" too
  } else {
    digits.erase(sign, first - sign);
  }
  return true;
}

template <typename T>
Integer integer_of(T i) {
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, i).ptr;
  return Integer{std::string(buffer, end)};
}

[[noreturn]] void throw_kind(Value::Kind expected, Value::Kind actual) {
  throw TypeError("expected " + std::string(kind_name(expected)) + ", found " +
                  std::string(kind_name(actual)));
}

}  // namespace

Object::Object() = default;
Object::Object(const Object& other)
    : members_(other.members_),
      index_(other.index_ ? std::make_unique<NameIndex>(*other.index_) : nullptr) {}
Object::Object(Object&&) noexcept = default;
Object::~Object() = default;

// Through a temporary, so that assigning an object from one of its own
// members does not read what the assignment is destroying.
Object& Object::operator=(const Object& other) {
  Object copy(other);
  return *this = std::move(copy);
}

Object& Object::operator=(Object&& other) noexcept {
  Object taken(std::move(other));
  std::swap(members_, taken.members_);
  std::swap(index_, taken.index_);
  return *this;
}

Object::Object(std::vector<Member> members) : members_(std::move(members)) {
  // The first of each name stays, moved down over the repeats before it.
  const std::size_t count = members_.size();
  if (count > kMaxMembersWithoutIndex) {
    index_ = std::make_unique<NameIndex>();
    index_->reserve(count);
  }
  std::size_t kept = 0;
  // The slots of a large index lie beyond the caches: asking for the slot of
  // a name this many members ahead hides most of the wait for it.
  constexpr std::size_t kPrefetchDistance = 8;
  for (std::size_t i = 0; i < count; ++i) {
    if (index_ && i + kPrefetchDistance < count)
      index_->prefetch(members_[i + kPrefetchDistance].name);
    const std::size_t place = index_ ? index_->insert(members_[i].name, kept, members_)
                                     : place_of(members_[i].name, kept);
    if (place != kept) {
      members_[place].value = std::move(members_[i].value);
      continue;
    }
    if (i != kept) members_[kept] = std::move(members_[i]);
    ++kept;
  }
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(kept), members_.end());
  if (kept <= kMaxMembersWithoutIndex) index_.reset();
}

std::size_t Object::place_of(std::string_view name, std::size_t count) const {
  if (index_) {
    const std::size_t place = index_->find(name, members_);
    return place == NameIndex::kAbsent ? count : place;
  }
  std::size_t i = 0;
  while (i < count && members_[i].name != name) ++i;
  return i;
}

const Value* Object::find(std::string_view name) const {
  const std::size_t place = place_of(name, members_.size());
  return place == members_.size() ? nullptr : &members_[place].value;
}

Value* Object::find(std::string_view name) {
  return const_cast<Value*>(std::as_const(*this).find(name));
}

void Object::build_index() {
  auto index = std::make_unique<NameIndex>();
  index->reserve(members_.capacity());
  for (std::size_t i = 0; i < members_.size(); ++i) index->insert(members_[i].name, i, members_);
  index_ = std::move(index);
}

Value& Object::set(std::string name, Value value) {
  const std::size_t size = members_.size();
  if (const std::size_t place = place_of(name, size); place != size) {
    return members_[place].value = std::move(value);
  }
  if (index_) index_->reserve(size + 1);
  members_.push_back({std::move(name), std::move(value)});
  if (index_) {
    index_->insert(members_.back().name, size, members_);
  } else if (members_.size() > kMaxMembersWithoutIndex) {
    try {
      build_index();
    } catch (...) {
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

Value::Value(long long i) : data_(integer_of(i)) {}
Value::Value(unsigned long long i) : data_(integer_of(i)) {}

Value::Value(Integer i) {
  if (!canonicalise(i.digits)) throw std::invalid_argument("not an integer: \"" + i.digits + "\"");
  data_ = std::move(i);
}

Value::Value(double d) : data_(d) {
  if (!std::isfinite(d)) throw std::invalid_argument("JSON has no infinite or NaN numbers");
}

Value::Value(Array a) : data_(std::move(a)) {}
Value::Value(Object o) : data_(std::move(o)) {}

Value::Value(const Value& other) : data_(TreeWalks::copy_node(other)) {
  if (TreeWalks::has_children(other)) TreeWalks::copy_tree(other, *this);
}

// A moved-from value is null, never a container without storage.
Value::Value(Value&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}

Value& Value::operator=(const Value& other) {
  Value copy(other);
  return *this = std::move(copy);
}

// Takes the data first: `other` may live inside the value being replaced.
Value& Value::operator=(Value&& other) noexcept {
  Data taken = std::exchange(other.data_, nullptr);
  data_ = std::move(taken);
  return *this;
}

Value::~Value() {
  std::vector<Value> pending;
  TreeWalks::move_nested_children(*this, pending);
  while (!pending.empty()) {
    Value last = std::move(pending.back());
    pending.pop_back();
    TreeWalks::move_nested_children(last, pending);
  }
}

Value::Kind Value::kind() const { return static_cast<Kind>(data_.index()); }

bool Value::as_bool() const {
  if (!is_bool()) throw_kind(Kind::boolean, kind());
  return std::get<bool>(data_);
}

const Integer& Value::as_integer() const {
  if (!is_integer()) throw_kind(Kind::integer, kind());
  return std::get<Integer>(data_);
}

double Value::as_double() const {
  if (!is_number()) throw_kind(Kind::number, kind());
  return std::get<double>(data_);
}

const std::string& Value::as_string() const {
  if (!is_string()) throw_kind(Kind::string, kind());
  return std::get<std::string>(data_);
}

const Array& Value::as_array() const {
  if (!is_array()) throw_kind(Kind::array, kind());
  return std::get<Array>(data_);
}

Array& Value::as_array() { return const_cast<Array&>(std::as_const(*this).as_array()); }

const Object& Value::as_object() const {
  if (!is_object()) throw_kind(Kind::object, kind());
  return std::get<Object>(data_);
}

Object& Value::as_object() { return const_cast<Object&>(std::as_const(*this).as_object()); }

bool operator==(const Value& a, const Value& b) {
  TreeWalks::CompareWork pending;
  return TreeWalks::same_node(a, b, pending) && TreeWalks::drain(pending);
}

std::string_view kind_name(Value::Kind kind) {
  // In the order of Value::Kind.
  constexpr std::string_view kNames[] = {
      "null",     "a boolean", "an integer", "a floating-point number",
      "a string", "an array",  "an object",
  };
  return kNames[static_cast<std::size_t>(kind)];
}

}  // namespace json
