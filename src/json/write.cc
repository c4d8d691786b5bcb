#include "json/write.h"

#include <charconv>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "json/internal/plain_run.h"
#include "text/escape.h"
#include "text/utf8.h"

namespace json {

namespace {

class Writer {
 public:
  // Without `out`, all the text is kept for write() to return.
  explicit Writer(bool indented, const std::function<void(std::string_view)>* out = nullptr,
                  const TextFilter* text = nullptr)
      : indented_(indented), sink_(out), text_(text != nullptr && *text ? text : nullptr) {}

  // Containers are written from an explicit stack: a value built by hand may
  // be nested deeper than the call stack allows.
  std::string write(const Value& root) {
    start(root);
    while (!open_.empty()) {
      Frame& top = open_.back();
      const bool is_array = top.container->is_array();
      if (top.next == child_count(*top.container)) {
        open_.pop_back();
        line_break();
        out_ += is_array ? ']' : '}';
        continue;
      }
      if (top.next != 0) out_ += ',';
      line_break();
      const Value* child;
      if (is_array) {
        child = &top.container->as_array()[top.next];
      } else {
        const Member& member =
            top.container->as_object().begin()[static_cast<std::ptrdiff_t>(top.next)];
        string(member.name);
        out_ += indented_ ? ": " : ":";
        child = &member.value;
      }
      ++top.next;
      start(*child);  // may grow the stack, so `top` is not used after it
      if (sink_ != nullptr && out_.size() >= kPiece) hand_over();
    }
    if (sink_ != nullptr) hand_over();
    return std::move(out_);
  }

 private:
  // What the text is handed over in, at least.
  static constexpr std::size_t kPiece = 1 << 16;

  void hand_over() {
    if (!out_.empty()) (*sink_)(out_);
    out_.clear();
  }

  struct Frame {
    const Value* container;
    std::size_t next;  // the index of the child to write next
  };

  // Writes a scalar or an empty container whole; opens any other container.
  void start(const Value& v) {
    switch (v.kind()) {
      case Value::Kind::null:
        out_ += "null";
        break;
      case Value::Kind::boolean:
        out_ += v.as_bool() ? "true" : "false";
        break;
      case Value::Kind::integer:
        integer(v);
        break;
      case Value::Kind::number:
        if (const std::string_view kept = v.number_text(); !kept.empty()) {
          out_ += kept;
        } else {
          number(v.as_double());
        }
        break;
      case Value::Kind::string:
        string(v.as_string());
        break;
      case Value::Kind::array:
      case Value::Kind::object:
        out_ += v.is_array() ? '[' : '{';
        if (child_count(v) == 0) {
          out_ += v.is_array() ? ']' : '}';
        } else {
          open_.push_back({&v, 0});
        }
        break;
    }
  }

  static std::size_t child_count(const Value& container) {
    return container.is_array() ? container.as_array().size() : container.as_object().size();
  }

  void line_break() {
    if (!indented_) return;
    out_ += '\n';
    out_.append(2 * open_.size(), ' ');
  }

  // The shortest text that reads back to the same double, kept recognisable
  // as a double: "100" becomes "100.0".
  void number(double d) {
    char buffer[32];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    out_ += text;
    if (text.find_first_of(".eE") == std::string_view::npos) out_ += ".0";
  }

  void string(std::string_view s) {
    if (text_ != nullptr) return escaped((*text_)(s));
    escaped(s);
  }

  void escaped(std::string_view s) {
    out_ += '"';
    const char* const begin = s.data();
    const char* const end = begin + s.size();
    for (const char* p = begin; p != end;) {
      // DEL is a control character too; the wire format needs only what
      // JSON requires escaped.
      const char* run = plain_run_end(p, end, indented_);
      out_.append(p, run);
      p = run;
      if (p == end) break;
      const auto c = static_cast<unsigned char>(*p);
      if (c >= 0x80) {
        const auto at = static_cast<std::size_t>(p - begin);
        const auto [code, length] = text::utf8::decode(s, at);
        if (length == 0) {
          // A surrogate that came alone in an escape goes back as one, in
          // either form: no UTF-8 holds it.
          const auto [surrogate, bytes] = text::utf8::decode_surrogate(s, at);
          if (bytes == 0) throw std::invalid_argument("text is not valid UTF-8");
          text::append_unicode_escape(out_, surrogate);
          p += bytes;
          continue;
        }
        if (indented_) {
          text::append_unicode_escape(out_, code);
        } else {
          out_.append(p, length);
        }
        p += length;
        continue;
      }
      ++p;
      escape(c);
    }
    out_ += '"';
  }

  // A quote, a backslash or a control character.
  void escape(unsigned char c) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        text::append_unicode_escape(out_, c);
    }
  }

  void integer(const Value& v) {
    Value::IntegerRoom room;
    out_ += v.integer_text(room);
  }

  const bool indented_;
  const std::function<void(std::string_view)>* sink_;
  const TextFilter* text_;
  std::string out_;
  std::vector<Frame> open_;
};

}  // namespace

std::string write_compact(const Value& value) { return Writer(false).write(value); }

void write_compact(const Value& value, const std::function<void(std::string_view)>& out,
                   const TextFilter& text) {
  Writer(false, &out, &text).write(value);
}

std::string write_indented(const Value& value) { return Writer(true).write(value); }

void write_indented(const Value& value, const std::function<void(std::string_view)>& out,
                    const TextFilter& text) {
  Writer(true, &out, &text).write(value);
}

}  // namespace json
