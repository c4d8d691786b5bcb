// A value's compact text kept in the writer's pieces and joined once at its
// size: a text grown in place holds up to three times its size as it moves,
// and a body of a run may be a whole configuration.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "json/write.h"

namespace dorv {

class CompactText {
 public:
  // As json::write_compact writes it, each string through `text`.
  void value(const json::Value& value, const json::TextFilter& text = {});
  // Text of the caller's own, as it is: the punctuation of a value written a
  // member at a time.
  void own(std::string_view text);

  // Each piece goes as soon as it is in the whole.
  std::string joined() &&;

 private:
  std::vector<std::string> pieces_;
  std::size_t size_ = 0;
};

// The value's compact text, as json::write_compact writes it.
std::string compact_text(const json::Value& value);

}  // namespace dorv
