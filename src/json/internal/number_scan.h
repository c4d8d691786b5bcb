// The grammar of a JSON number, for the reader and for a number given as text.
#pragma once

namespace json {

// One past the last byte of the number that starts at p (before end), or
// nullptr with `fault` at the first byte that breaks it; `integer` says
// whether it has neither a fraction nor an exponent.
inline const char* scan_number(const char* p, const char* end, bool& integer, const char*& fault) {
  integer = true;
  const auto is_digit = [&] { return p != end && *p >= '0' && *p <= '9'; };
  const auto digits = [&] {
    while (is_digit()) ++p;
  };
  // One digit must stand at p; otherwise the fault is there.
  const auto digit_required = [&] {
    if (is_digit()) return true;
    fault = p;
    return false;
  };
  if (*p == '-') ++p;
  if (!digit_required()) return nullptr;
  if (*p++ != '0') digits();
  if (p != end && *p == '.') {
    integer = false;
    ++p;
    if (!digit_required()) return nullptr;
    digits();
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    integer = false;
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (!digit_required()) return nullptr;
    digits();
  }
  return p;
}

}  // namespace json
