#include "commands/compact_text.h"

#include <utility>

namespace dorv {

void CompactText::value(const json::Value& value, const json::TextFilter& text) {
  json::write_compact(
      value, [this](std::string_view piece) { own(piece); }, text);
}

void CompactText::own(std::string_view text) {
  pieces_.emplace_back(text);
  size_ += text.size();
}

std::string CompactText::joined() && {
  if (pieces_.size() == 1) return std::move(pieces_.front());
  std::string whole;
  whole.reserve(size_);
  for (std::string& piece : pieces_) {
    whole += piece;
    std::string().swap(piece);  // its room goes too, which an assignment would keep
  }
  return whole;
}

std::string compact_text(const json::Value& value) {
  CompactText text;
  text.value(value);
  return std::move(text).joined();
}

}  // namespace dorv
