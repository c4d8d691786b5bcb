/*
 * Moves the elements of a closing array off the shared stack, either by giving up the whole block
 * or by moving the tail into a block of its own.
 */
#include "json/internal/element_stack.h"

#include <cstdlib>
#include <stdexcept>

namespace json {

ElementStack::~ElementStack() {
  for (std::size_t i = 0; i < size_; ++i) block_[i].~Value();
  std::free(block_);
}

void ElementStack::reserve() {
  // push() comes here when size_ equals capacity_, so a block already present is full; after a
  // whole hand-over there is none, and a new one is reserved.
  if (block_ != nullptr) throw std::logic_error("more JSON elements than the text can hold");
  block_ = Value::allocate_values(most_);
  capacity_ = most_;
}

Value ElementStack::take_array(std::size_t first) {
  const std::size_t count = size_ - first;
  Value array;
  // All it holds, many, and at least half its room: the block itself rather
  // than a copy beside it.
  constexpr std::size_t kFewestHandedOverWhole = 1024;
  // With room for 1501, 1024 elements take the block along, but 700 are moved out.
  if (first == 0 && count >= kFewestHandedOverWhole && 2 * count >= capacity_) {
    array.store_block(Value::Tag::array, block_, count);
    block_ = nullptr;
    size_ = capacity_ = 0;
    return array;
  }
  if (count == 0) {
    array.store_block(Value::Tag::array, nullptr, 0);
    return array;
  }
  const std::size_t bytes = count * sizeof(Value);
  const bool pooled = bytes <= block_pool::kMaxBlock;
  auto* elements = static_cast<Value*>(pooled ? short_arrays_.allocate(bytes)
                                              : static_cast<void*>(Value::allocate_values(count)));
  for (std::size_t i = 0; i < count; ++i) {
    new (&elements[i]) Value(std::move(block_[first + i]));
    // Slots from `first` on must be raw again, since push() constructs into them.
    block_[first + i].~Value();
  }
  array.store_block(Value::Tag::array, elements, count, pooled);
  size_ = first;
  return array;
}

}  // namespace json
