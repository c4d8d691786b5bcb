#include "json/parse.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "text/utf8.h"

namespace json {

namespace {

// The tokenizer's floating-point type. The tokenizer refuses a number that
// overflows its floating-point type, and an integer too long for its integer
// types is converted as a float: with long double alone, every integer of
// 4,933 digits or more would be refused. Values are taken from the token's
// text, never from the tokenizer's conversion, so its overflow check is told
// that every number fits; the conversion is kept only to tell a double too
// small for its type from one too large.
struct Wide {
  Wide() = default;
  Wide(long double v) : value(v) {}
  operator long double&() { return value; }   // where the tokenizer converts the token
  operator long double() const { return 0; }  // what its overflow check reads
  long double value;
};
using Syntax = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                    std::uint64_t, Wide>;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_integer_text(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// An input iterator over the text that lets the builder see how far the
// tokenizer has read, for the positions of the faults the builder finds.
class Cursor {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  Cursor(const char* at, const char** read_to) : at_(at), read_to_(read_to) {}
  reference operator*() const { return *at_; }
  Cursor& operator++() {
    *read_to_ = ++at_;
    return *this;
  }
  Cursor operator++(int) {
    Cursor before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const Cursor& a, const Cursor& b) { return a.at_ == b.at_; }

 private:
  const char* at_;
  const char** read_to_;
};

// Receives the tokens and builds the value with an explicit stack of the
// arrays and objects still open. Their members and elements wait in two
// vectors shared by all levels and move into a container of the exact size
// when it closes, so that no container grows step by step.
class Builder {
 public:
  explicit Builder(std::string_view text)
      : begin_(text.data()), end_(text.data() + text.size()), read_to_(begin_) {}

  Cursor first() { return Cursor(begin_, &read_to_); }
  Cursor last() { return Cursor(end_, &read_to_); }

  bool null() { return add(Value()); }
  bool boolean(bool b) { return add(Value(b)); }
  bool number_integer(std::int64_t i) { return add(Value(static_cast<long long>(i))); }
  bool number_unsigned(std::uint64_t u) { return add(Value(static_cast<unsigned long long>(u))); }
  bool number_float(Wide wide, const std::string& text);
  bool string(std::string& s) { return add(Value(std::move(s))); }
  bool binary(Syntax::binary_t&) { return fail(offset(read_to_), "unexpected binary value"); }

  bool start_object(std::size_t) { return open(true, members_.size()); }
  bool key(std::string& name) {
    open_.back().name = std::move(name);
    return true;
  }
  bool end_object();
  bool start_array(std::size_t) { return open(false, elements_.size()); }
  bool end_array();

  bool parse_error(std::size_t read, const std::string& token, const nlohmann::json::exception& e);

  // The whole document, or the fault found.
  Value result();

 private:
  struct Open {
    bool object;
    std::size_t first;  // where its members or elements start in members_ or elements_
    std::string name;   // of the member whose value comes next, in an object
  };

  std::size_t offset(const char* at) const { return static_cast<std::size_t>(at - begin_); }
  std::size_t size() const { return offset(end_); }

  bool fail(std::size_t position, std::string reason) {
    error_.emplace(std::min(position, size()), reason);
    return false;
  }

  bool add(Value v) {
    if (open_.empty()) {
      document_ = std::move(v);
    } else if (open_.back().object) {
      members_.push_back({std::move(open_.back().name), std::move(v)});
    } else {
      elements_.push_back(std::move(v));
    }
    return true;
  }

  bool open(bool object, std::size_t first) {
    if (open_.size() == kMaxDepth) {
      // The tokenizer has just read the opening bracket.
      return fail(offset(read_to_) - 1,
                  "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    open_.push_back({object, first, {}});
    return true;
  }

  const char* begin_;
  const char* end_;
  const char* read_to_;  // one past the last byte the tokenizer has read
  std::vector<Open> open_;
  std::vector<Member> members_;
  std::vector<Value> elements_;
  std::optional<Value> document_;
  std::optional<ParseError> error_;
};

// The last items of `waiting` from `first` on, as a vector of their own.
// When they are all there is and many, the vector itself: moving them would
// cost more than the room left unused. A few are moved, so that `waiting`
// keeps its room for the next container.
template <typename Item>
std::vector<Item> take_from(std::vector<Item>& waiting, std::size_t first) {
  constexpr std::size_t kFewestHandedOverWhole = 1024;
  if (first == 0 && waiting.size() >= kFewestHandedOverWhole) return std::exchange(waiting, {});
  const auto begin = waiting.begin() + static_cast<std::ptrdiff_t>(first);
  std::vector<Item> taken(std::make_move_iterator(begin), std::make_move_iterator(waiting.end()));
  waiting.erase(begin, waiting.end());
  return taken;
}

bool Builder::end_object() {
  Value object(Object(take_from(members_, open_.back().first)));
  open_.pop_back();
  return add(std::move(object));
}

bool Builder::end_array() {
  Value array(take_from(elements_, open_.back().first));
  open_.pop_back();
  return add(std::move(array));
}

bool Builder::number_float(Wide wide, const std::string& text) {
  if (is_integer_text(text)) return add(Value(Integer{text}));

  // The tokenizer writes the locale's decimal point into the text.
  auto not_decimal = [](char c) {
    return !is_digit(c) && c != '-' && c != '+' && c != 'e' && c != 'E' && c != '.';
  };
  std::string other_point;
  std::string_view decimal = text;
  if (std::any_of(text.begin(), text.end(), not_decimal)) {
    other_point = text;
    std::replace_if(other_point.begin(), other_point.end(), not_decimal, '.');
    decimal = other_point;
  }
  double d = 0;
  auto [end, error] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), d);
  if (error == std::errc::result_out_of_range && std::fabs(wide.value) < 1) {
    d = text.front() == '-' ? -0.0 : 0.0;  // too small for a double: it rounds to zero
  } else if (error != std::errc()) {
    // A number ends in a digit; a byte read past it ended it, unless the
    // text ended first.
    const char* number_end = is_digit(read_to_[-1]) ? read_to_ : read_to_ - 1;
    return fail(offset(number_end) - text.size(), "number out of range");
  }
  return add(Value(d));
}

// Why the tokenizer stopped at text[at] inside the string that starts at
// text[start]: the bytes before `at` were accepted, so the string is read
// again only as far as needed to see which part of it `at` is in.
const char* string_fault(std::string_view text, std::size_t start, std::size_t at) {
  const auto is_hex = [&](std::size_t i) {
    return std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
  };
  // The fault when `at` is among the four digits of a \u escape: a digit
  // there is the last one, which made a surrogate without its pair.
  const auto in_hex = [&]() {
    return is_hex(at) ? "unpaired surrogate escape" : "invalid \\u escape";
  };
  for (std::size_t i = start + 1; i < at;) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      // A character the tokenizer has not read whole: the fault is in it.
      const std::size_t length = text::utf8::sequence_length(text, i);
      if (length == 0 || i + length > at) return "invalid UTF-8";
      i += length;
      continue;
    }
    if (text[i] != '\\') {
      ++i;
      continue;
    }
    if (at == i + 1) return "invalid escape sequence";
    if (text[i + 1] != 'u') {
      i += 2;
      continue;
    }
    if (at <= i + 5) return in_hex();
    unsigned unit = 0;
    std::from_chars(text.data() + i + 2, text.data() + i + 6, unit, 16);
    i += 6;
    if (unit >= 0xD800 && unit <= 0xDBFF) {  // a high surrogate needs a \u escape after it
      if (at <= i + 1) return "unpaired surrogate escape";
      if (at <= i + 5) return in_hex();
      i += 6;
    }
  }
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20) return "unescaped control character in a string";
  if (byte >= 0x80) return "invalid UTF-8";
  return "unexpected character";  // a whole string where none may stand
}

// Where the string holding text[at] starts, or npos when text[at] is outside
// every string. The text before `at` is made of accepted tokens.
std::size_t string_start(std::string_view text, std::size_t at) {
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < at; ++i) {
    if (start == std::string_view::npos) {
      if (text[i] == '"') start = i;
    } else if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      start = std::string_view::npos;
    }
  }
  return start;
}

// Every fault the tokenizer reports is a syntax error (its id 101) whose
// cause is told only in English words; the cause is read instead from the
// text where it stopped: `read` counts the bytes read, the end of the input
// included.
bool Builder::parse_error(std::size_t read, const std::string&, const nlohmann::json::exception&) {
  const std::size_t at = read == 0 ? 0 : read - 1;
  if (document_) return fail(at, "trailing characters after the document");
  if (at >= size()) return fail(at, "unexpected end of input");
  const std::string_view text(begin_, size());
  if (at <= 2 && static_cast<unsigned char>(text[0]) == 0xEF) {
    return fail(at, "invalid byte order mark");
  }
  if (const std::size_t start = string_start(text, at); start != std::string_view::npos) {
    return fail(at, string_fault(text, start, at));
  }
  // A number stops short after a sign, a point or an exponent's letter, at
  // anything but a digit.
  const char before = at == 0 ? ' ' : text[at - 1];
  if (!is_digit(text[at]) &&
      (before == '-' || before == '+' || before == '.' ||
       ((before == 'e' || before == 'E') && at >= 2 && is_digit(text[at - 2])))) {
    return fail(at, "invalid number");
  }
  return fail(at, "unexpected character");  // a NUL byte too, which the tokenizer takes for the end
}

Value Builder::result() {
  // The tokenizer also takes a NUL byte for the end of the input.
  if (!error_ && (read_to_ != end_ || (read_to_ != begin_ && read_to_[-1] == '\0'))) {
    fail(offset(read_to_) - 1, "trailing characters after the document");
  }
  if (error_) throw *error_;
  return std::move(*document_);
}

}  // namespace

ParseError::ParseError(std::size_t position, const std::string& reason)
    : std::runtime_error("invalid JSON at byte " + std::to_string(position) + ": " + reason),
      position_(position),
      reason_(reason) {}

Value parse(std::string_view text) {
  Builder builder(text);
  Syntax::sax_parse(builder.first(), builder.last(), &builder, Syntax::input_format_t::json,
                    /*strict=*/true, /*ignore_comments=*/false);
  return builder.result();
}

Value parse(std::istream& in) {
  // In blocks: byte by byte, reading costs more than parsing.
  std::string text;
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw ParseError(text.size(), "the input could not be read");
  return parse(text);
}

}  // namespace json
