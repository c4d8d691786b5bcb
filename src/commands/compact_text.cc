#include "commands/compact_text.h"

#include <utility>

#include "json/write.h"

namespace dorv {

void CompactText::append(std::string_view piece) {
  if (last_.size() + piece.size() > kPieceSize && !last_.empty()) close_last();
  last_ += piece;
}

void CompactText::close_last() {
  size_ += last_.size();
  closed_.push_back(std::move(last_));
  last_ = std::string();
}

std::string CompactText::joined() && {
  close_last();
  std::string whole;
  whole.reserve(size_);
  for (std::string& piece : closed_) {
    whole += piece;
    std::string().swap(piece);  // its room goes too, which an assignment would keep
  }
  return whole;
}

// Each text is written by the compact writer, which escapes it.
void CompactText::text(std::string_view content) {
  append(json::write_compact(redact_ ? json::Value(redact_(std::string(content)))
                                     : json::Value(content)));
}

void CompactText::member(std::string_view name, const json::Value& value) {
  text(name);
  append(":");
  this->value(value);
}

void CompactText::members(const json::Object& object) {
  std::string_view separator;
  for (const json::Member& member : object) {
    append(separator);
    separator = ",";
    this->member(member.name, member.value);
  }
}

// Depth is bounded: values from the service are parsed no deeper than the
// parser's limit.
void CompactText::value(const json::Value& value) {
  if (value.is_string()) return text(value.as_string());
  if (value.is_object()) {
    append("{");
    members(value.as_object());
    append("}");
    return;
  }
  if (value.is_array()) {
    append("[");
    std::string_view separator;
    for (const json::Value& element : value.as_array()) {
      append(separator);
      separator = ",";
      this->value(element);
    }
    append("]");
    return;
  }
  append(json::write_compact(value));
}

std::string compact_text(const json::Value& value) {
  CompactText text;
  text.value(value);
  return std::move(text).joined();
}

}  // namespace dorv
