#include "text/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <stdexcept>

#include "text/escape.h"
#include "text/utf8.h"

namespace text {

namespace {

bool names_utf8(std::string_view name) {
  return name == "UTF-8" || name == "utf-8" || name == "UTF8" || name == "utf8";
}

// One iconv conversion, closed when it goes.
class Conversion {
 public:
  Conversion(const std::string& to, const std::string& from)
      : handle_(iconv_open(to.c_str(), from.c_str())) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value is this cast.
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error("iconv cannot convert from " + from + " to " + to);
    }
  }
  ~Conversion() { iconv_close(handle_); }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // Appends the conversion of in to out; false when iconv refuses it (then
  // out is as before). With in empty, appends what ends a stateful set.
  bool append(std::string_view in, std::string& out) {
    char* in_at = const_cast<char*>(in.data());
    std::size_t in_left = in.size();
    const std::size_t before = out.size();
    for (;;) {
      char buffer[256];
      char* out_at = buffer;
      std::size_t out_left = sizeof buffer;
      const std::size_t done = in.empty() ? iconv(handle_, nullptr, nullptr, &out_at, &out_left)
                                          : iconv(handle_, &in_at, &in_left, &out_at, &out_left);
      out.append(buffer, static_cast<std::size_t>(out_at - buffer));
      if (done != static_cast<std::size_t>(-1)) return true;
      if (errno != E2BIG) {
        out.resize(before);
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return false;
      }
    }
  }

 private:
  iconv_t handle_;
};

}  // namespace

Charset Charset::of_locale() {
  const std::string codeset = nl_langinfo(CODESET);
  // glibc's name of the C locale's set, which the tool has always treated as UTF-8.
  if (codeset == "ANSI_X3.4-1968" || codeset.empty()) return Charset();
  return Charset(codeset);
}

Charset::Charset(std::string name) : name_(names_utf8(name) ? "" : std::move(name)) {
  if (!is_utf8()) Conversion check(name_, "UTF-8");  // an unknown set fails here, not later
}

std::string Charset::from_utf8(std::string_view utf8) const {
  if (is_utf8()) return std::string(utf8);
  Conversion conversion(name_, "UTF-8");
  std::string out;
  out.reserve(utf8.size());
  walk_escaping_stray_bytes(utf8, out, [&](utf8::Character c, std::string_view bytes) {
    if (!conversion.append(bytes, out)) append_unicode_escape(out, c.code);
  });
  conversion.append({}, out);
  return out;
}

std::optional<std::string> Charset::to_utf8(std::string_view text) const {
  if (is_utf8()) return std::string(text);
  if (text.empty()) return std::string();
  Conversion conversion("UTF-8", name_);
  std::string out;
  if (!conversion.append(text, out)) return std::nullopt;
  return out;
}

}  // namespace text
