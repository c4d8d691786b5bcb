// Compact JSON text made in pieces and joined once at its size: a text grown
// in place holds up to three times its size as it moves, and a body of a run
// may be a whole configuration.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"

namespace dorv {

class CompactText {
 public:
  // What every text (member names too) becomes before it is written; as it
  // is when empty.
  using Redact = std::function<std::string(std::string)>;
  explicit CompactText(Redact redact = {}) : redact_(std::move(redact)) {}

  // As json::write_compact writes it, the texts redacted.
  void value(const json::Value& value);
  void member(std::string_view name, const json::Value& value);
  // Comma-separated, without the braces.
  void members(const json::Object& object);
  // Written as given.
  void punctuation(std::string_view marks) { append(marks); }

  // Each piece goes as soon as it is in the whole.
  std::string joined() &&;

 private:
  static constexpr std::size_t kPieceSize = std::size_t{1} << 20;

  void text(std::string_view content);
  void append(std::string_view piece);
  void close_last();

  Redact redact_;
  std::vector<std::string> closed_;
  std::string last_;
  std::size_t size_ = 0;  // of the closed pieces
};

// The value's compact text, as json::write_compact writes it.
std::string compact_text(const json::Value& value);

}  // namespace dorv
