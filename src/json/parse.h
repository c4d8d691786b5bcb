// Strict JSON reading (RFC 8259).
#pragma once

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "json/value.h"

namespace json {

inline constexpr std::size_t kMaxDepth = 1000;

class ParseError : public std::runtime_error {
 public:
  ParseError(std::size_t position, const std::string& reason);
  std::size_t position() const { return position_; }  // byte offset of the fault
  const std::string& reason() const { return reason_; }

 private:
  std::size_t position_;
  std::string reason_;
};

// One whole document; anything after it but white space is an error. Integers
// keep every digit, however many; a double that overflows is "number out of
// range", one too small for a double reads as zero. A UTF-8 byte order mark at
// the start is skipped.
Value parse(std::string_view text);
Value parse(std::istream& in);

}  // namespace json
