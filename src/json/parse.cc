#include "json/parse.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "json/internal/element_stack.h"
#include "json/internal/number_scan.h"
#include "json/internal/plain_run.h"
#include "text/utf8.h"

namespace json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool starts_number(char c) { return c == '-' || is_digit(c); }

bool starts_literal(char c) { return c == 't' || c == 'f' || c == 'n'; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes a character beyond ASCII may have after its first (RFC 3629):
// the range of the second byte, and how many follow in 80..BF; none when the
// first byte starts no character.
struct Sequence {
  unsigned char low, high;
  int rest;
};
Sequence sequence_after(unsigned char first) {
  if (first >= 0xC2 && first <= 0xDF) return {0x80, 0xBF, 0};
  if (first == 0xE0) return {0xA0, 0xBF, 1};
  if (first == 0xED) return {0x80, 0x9F, 1};
  if (first >= 0xE1 && first <= 0xEF) return {0x80, 0xBF, 1};
  if (first == 0xF0) return {0x90, 0xBF, 2};
  if (first >= 0xF1 && first <= 0xF3) return {0x80, 0xBF, 2};
  if (first == 0xF4) return {0x80, 0x8F, 2};
  return {1, 0, 0};  // no byte fits
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The reader: a hand-written scanner that stops at the first byte no JSON
// text can have there, with an explicit stack of the arrays and objects still
// open. Members and elements wait on two stacks shared by all levels and move
// into a container of the exact size when it closes. A fault is found as a
// position (where a stricter reader stops: the first byte that cannot follow,
// or the last byte of a whole token that cannot stand where it stands); its
// reason is then read from the text there.
class Reader {
 public:
  explicit Reader(std::string_view text)
      : begin_(text.data()), end_(text.data() + text.size()), text_(text), elements_(text.size()) {}

  Value document();

 private:
  struct Open {
    bool object;
    std::size_t first;  // where its members or elements start
  };

  std::size_t offset(const char* at) const { return static_cast<std::size_t>(at - begin_); }

  [[noreturn]] void fail(const char* at, const std::string& reason) const {
    throw ParseError(std::min(offset(at), text_.size()), reason);
  }
  // A fault at `at`, its reason read from the text.
  [[noreturn]] void fault(const char* at, bool after_document = false) const;
  // The fault of a token that cannot stand at `at`: its first faulty byte,
  // or its last byte when it is whole.
  [[noreturn]] void unexpected(const char* at, bool after_document = false) const;

  void skip_space() {
    while (p_ != end_ && is_space(*p_)) ++p_;
  }
  void skip_byte_order_mark();

  // Each scans the token that starts at `at` and returns one past its last
  // byte, or nullptr with the fault's place in `fault_at`.
  const char* scan_string(const char* at, bool& escaped) const;
  const char* scan_number(const char* at, bool& integer) const;
  const char* scan_literal(const char* at) const;
  const char* scan_escape(const char* at) const;                               // at the backslash
  const char* scan_unicode_escape(const char* at, std::uint32_t& code) const;  // at the 'u'

  std::string_view read_string();  // the text, its escapes decoded
  void read_name();                // a member's name and its colon, white space before each
  void decode_escapes(const char* from, const char* to);
  Value read_number();
  Value read_value_token();  // a string, a number or a literal

  void open(bool object);
  void add(Value v);
  void close();
  // The two halves of a turn of document(). The first reads the value at p_
  // or opens a container there: false when a container opened and waits for
  // its first value. The second closes each container that ends after that
  // value: true when a comma comes first and another value follows.
  bool read_or_open();
  bool after_value();

  const char* begin_;
  const char* end_;
  std::string_view text_;
  const char* p_ = nullptr;
  mutable const char* fault_at_ = nullptr;
  std::vector<Open> open_;
  std::vector<Member> members_;
  ElementStack elements_;
  std::optional<Value> document_;
  std::string decoded_;  // a string's text with its escapes decoded
};

const char* Reader::scan_unicode_escape(const char* at, std::uint32_t& code) const {
  code = 0;
  for (int i = 1; i <= 4; ++i) {
    const int digit = at + i == end_ ? -1 : hex_value(at[i]);
    if (digit < 0) {
      fault_at_ = at + i;
      return nullptr;
    }
    code = 16 * code + static_cast<std::uint32_t>(digit);
  }
  return at + 5;
}

const char* Reader::scan_escape(const char* at) const {
  const char* p = at + 1;
  if (p == end_) {
    fault_at_ = p;
    return nullptr;
  }
  switch (*p) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return p + 1;
    case 'u':
      break;
    default:
      fault_at_ = p;
      return nullptr;
  }
  // A surrogate, paired or alone, is one escape like any other: one alone is
  // kept as it came (see decode).
  std::uint32_t code;
  return scan_unicode_escape(p, code);
}

const char* Reader::scan_string(const char* at, bool& escaped) const {
  escaped = false;
  const char* p = at + 1;
  while (true) {
    p = plain_run_end(p, end_);
    if (p == end_) break;
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == '"') return p + 1;
    if (byte == '\\') {
      escaped = true;
      p = scan_escape(p);
      if (p == nullptr) return nullptr;
      continue;
    }
    if (byte < 0x20) break;
    const Sequence s = sequence_after(byte);
    if (s.low > s.high) break;  // no character starts so
    ++p;
    if (p == end_ || static_cast<unsigned char>(*p) < s.low ||
        static_cast<unsigned char>(*p) > s.high) {
      break;
    }
    ++p;
    for (int i = 0; i < s.rest; ++i, ++p) {
      if (p == end_ || (static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
        fault_at_ = p;
        return nullptr;
      }
    }
  }
  fault_at_ = p;
  return nullptr;
}

const char* Reader::scan_number(const char* at, bool& integer) const {
  return json::scan_number(at, end_, integer, fault_at_);
}

const char* Reader::scan_literal(const char* at) const {
  std::string_view word = *at == 't' ? "true" : *at == 'f' ? "false" : "null";
  const char* p = at;
  for (const char c : word) {
    if (p == end_ || *p != c) {
      fault_at_ = p;
      return nullptr;
    }
    ++p;
  }
  return p;
}

void Reader::unexpected(const char* at, bool after_document) const {
  if (at == end_) fault(at, after_document);
  bool ignored;
  const char* end = at + 1;  // a structural character, or a byte that starts no token
  if (*at == '"') {
    end = scan_string(at, ignored);
  } else if (starts_number(*at)) {
    end = scan_number(at, ignored);
  } else if (starts_literal(*at)) {
    end = scan_literal(at);
  }
  fault(end != nullptr ? end - 1 : fault_at_, after_document);
}

void Reader::decode_escapes(const char* from, const char* to) {
  decoded_.clear();
  for (const char* p = from; p != to;) {
    const char* plain = p;
    const void* backslash = std::memchr(p, '\\', static_cast<std::size_t>(to - p));
    p = backslash != nullptr ? static_cast<const char*>(backslash) : to;
    decoded_.append(plain, p);
    if (p == to) break;
    const char c = p[1];
    p += 2;
    switch (c) {
      case 'b':
        decoded_ += '\b';
        break;
      case 'f':
        decoded_ += '\f';
        break;
      case 'n':
        decoded_ += '\n';
        break;
      case 'r':
        decoded_ += '\r';
        break;
      case 't':
        decoded_ += '\t';
        break;
      case 'u': {
        std::uint32_t code;
        p = scan_unicode_escape(p - 1, code);
        std::uint32_t low = 0;
        if (code >= 0xD800 && code <= 0xDBFF && to - p >= 6 && p[0] == '\\' && p[1] == 'u' &&
            scan_unicode_escape(p + 1, low) != nullptr && low >= 0xDC00 && low <= 0xDFFF) {
          p += 6;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        // A surrogate without its pair is kept in the three bytes UTF-8 would
        // give it, which the writers write back as its escape.
        append_utf8(decoded_, code);
        break;
      }
      default:  // " \ /
        decoded_ += c;
    }
  }
}

std::string_view Reader::read_string() {
  bool escaped;
  const char* end = scan_string(p_, escaped);
  if (end == nullptr) fault(fault_at_);
  const char* from = p_ + 1;
  p_ = end;
  if (!escaped) return {from, static_cast<std::size_t>(end - 1 - from)};
  decode_escapes(from, end - 1);
  return decoded_;
}

Value Reader::read_number() {
  // Most numbers are short integers: read at once, without the scan.
  {
    const char* p = p_;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* digits = p;
    long long magnitude = 0;
    constexpr std::ptrdiff_t kDigitsThatAlwaysFit = 18;
    if (p != end_ && *p == '0') {
      ++p;
    } else {
      while (p != end_ && is_digit(*p) && p - digits < kDigitsThatAlwaysFit) {
        magnitude = 10 * magnitude + (*p++ - '0');
      }
    }
    if (p != digits && (p == end_ || (!is_digit(*p) && *p != '.' && *p != 'e' && *p != 'E'))) {
      p_ = p;
      return Value(negative ? -magnitude : magnitude);
    }
  }
  const char* start = p_;
  bool integer;
  const char* end = scan_number(p_, integer);
  if (end == nullptr) fault(fault_at_);
  p_ = end;
  const std::string_view number(start, static_cast<std::size_t>(end - start));
  if (integer) return Value::from_digits(number);
  double d = 0;
  const auto [stop, error] = std::from_chars(start, end, d);
  // Too large or too small for a double, whose infinity or zero would not
  // give the number back: its text is kept.
  if (error == std::errc::result_out_of_range) return Value::from_number_text(number);
  if (error != std::errc() || stop != end) fail(start, "invalid number");
  return Value(d);
}

Value Reader::read_value_token() {
  if (*p_ == '"') return Value(read_string());
  if (starts_number(*p_)) return read_number();
  if (!starts_literal(*p_)) unexpected(p_);
  const char* end = scan_literal(p_);
  if (end == nullptr) fault(fault_at_);
  const char first = *p_;
  p_ = end;
  return first == 'n' ? Value() : Value(first == 't');
}

void Reader::open(bool object) {
  if (open_.size() == kMaxDepth) {
    fail(p_, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  open_.push_back({object, object ? members_.size() : elements_.size()});
  ++p_;
}

void Reader::add(Value v) {
  if (open_.empty()) {
    document_ = std::move(v);
  } else if (open_.back().object) {
    members_.back().value = std::move(v);  // its name came first
  } else {
    elements_.push(std::move(v));
  }
}

// The last members of `waiting` from `first` on, as a vector of their own.
// When they are all there is and many, the vector itself: moving them would
// cost more than the room left unused. A few are moved, so that `waiting`
// keeps its room for the next object.
std::vector<Member> take_from(std::vector<Member>& waiting, std::size_t first) {
  constexpr std::size_t kFewestHandedOverWhole = 1024;
  if (first == 0 && waiting.size() >= kFewestHandedOverWhole) return std::exchange(waiting, {});
  const auto begin = waiting.begin() + static_cast<std::ptrdiff_t>(first);
  std::vector<Member> taken(std::make_move_iterator(begin), std::make_move_iterator(waiting.end()));
  waiting.erase(begin, waiting.end());
  return taken;
}

void Reader::close() {
  const Open top = open_.back();
  open_.pop_back();
  ++p_;
  add(top.object ? Value(Object(take_from(members_, top.first))) : elements_.take_array(top.first));
}

void Reader::skip_byte_order_mark() {
  for (const int expected : {0xEF, 0xBB, 0xBF}) {
    if (p_ == end_ || static_cast<unsigned char>(*p_) != expected) {
      if (p_ != begin_) fault(p_);  // a mark begun and not finished
      return;
    }
    ++p_;
  }
}

void Reader::read_name() {
  skip_space();
  if (p_ == end_ || *p_ != '"') unexpected(p_);
  members_.push_back({std::string(read_string()), Value()});
  skip_space();
  if (p_ == end_ || *p_ != ':') unexpected(p_);
  ++p_;
}

bool Reader::read_or_open() {
  if (*p_ != '[' && *p_ != '{') {
    add(read_value_token());
    return true;
  }
  const bool object = *p_ == '{';
  open(object);
  skip_space();
  if (p_ != end_ && *p_ == (object ? '}' : ']')) {
    close();
    return true;
  }
  if (object) read_name();
  return false;
}

bool Reader::after_value() {
  while (!open_.empty()) {
    skip_space();
    const bool object = open_.back().object;
    if (p_ != end_ && *p_ == ',') {
      ++p_;
      if (object) read_name();
      return true;
    }
    if (p_ == end_ || *p_ != (object ? '}' : ']')) unexpected(p_);
    close();
  }
  return false;
}

Value Reader::document() {
  p_ = begin_;
  skip_byte_order_mark();
  // Each turn reads one value, or closes what an empty container opened.
  do {
    skip_space();
    if (p_ == end_) fault(p_);
  } while (!read_or_open() || after_value());
  skip_space();
  if (p_ != end_) unexpected(p_, /*after_document=*/true);
  return std::move(*document_);
}

// Why a stricter reader stopped at text[at] inside the string that starts
// at text[start]: the bytes before `at` were accepted, so the string is read
// again only as far as needed to see which part of it `at` is in.
class StringFault {
 public:
  StringFault(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  const char* reason(std::size_t start) const {
    for (std::size_t i = start + 1; i < at_;) {
      const char* found = step(i);
      if (found != nullptr) return found;
    }
    const auto byte = static_cast<unsigned char>(text_[at_]);
    if (byte < 0x20) return "unescaped control character in a string";
    if (byte >= 0x80) return "invalid UTF-8";
    return "unexpected character";  // a whole string where none may stand
  }

 private:
  // Moves i past the character or escape there; the fault when `at` is in it.
  const char* step(std::size_t& i) const {
    if (static_cast<unsigned char>(text_[i]) >= 0x80) {
      // A character not read whole: the fault is in it.
      const std::size_t length = text::utf8::sequence_length(text_, i);
      if (length == 0 || i + length > at_) return "invalid UTF-8";
      i += length;
      return nullptr;
    }
    if (text_[i] != '\\') {
      ++i;
      return nullptr;
    }
    if (at_ == i + 1) return "invalid escape sequence";
    if (text_[i + 1] != 'u') {
      i += 2;
      return nullptr;
    }
    return unicode_step(i);
  }

  const char* unicode_step(std::size_t& i) const {
    if (at_ <= i + 5) return "invalid \\u escape";
    i += 6;
    return nullptr;
  }

  std::string_view text_;
  std::size_t at_;
};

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

void Reader::fault(const char* where, bool after_document) const {
  const std::size_t at = offset(where);
  if (after_document) fail(where, "trailing characters after the document");
  if (at >= text_.size()) fail(where, "unexpected end of input");
  if (at <= 2 && static_cast<unsigned char>(text_[0]) == 0xEF) {
    fail(where, "invalid byte order mark");
  }
  if (const std::size_t start = string_start(text_, at); start != std::string_view::npos) {
    fail(where, StringFault(text_, at).reason(start));
  }
  // A number stops short after a sign, a point or an exponent's letter, at
  // anything but a digit.
  const char before = at == 0 ? ' ' : text_[at - 1];
  if (!is_digit(text_[at]) &&
      (before == '-' || before == '+' || before == '.' ||
       ((before == 'e' || before == 'E') && at >= 2 && is_digit(text_[at - 2])))) {
    fail(where, "invalid number");
  }
  fail(where, "unexpected character");
}

}  // namespace

ParseError::ParseError(std::size_t position, const std::string& reason)
    : std::runtime_error("invalid JSON at byte " + std::to_string(position) + ": " + reason),
      position_(position),
      reason_(reason) {}

Value parse(std::string_view text) { return Reader(text).document(); }

Value parse(std::istream& in) {
  std::string text;
  // The room for all of it at once where the stream can tell its size.
  const std::istream::pos_type start = in.tellg();
  if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
    const std::istream::pos_type end = in.tellg();
    if (end != std::istream::pos_type(-1) && end > start) {
      text.reserve(static_cast<std::size_t>(end - start));
    }
    in.seekg(start);
  }
  in.clear(in.rdstate() & ~std::ios::failbit);
  // In blocks: byte by byte, reading costs more than parsing.
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw ParseError(text.size(), "the input could not be read");
  return parse(text);
}

}  // namespace json
