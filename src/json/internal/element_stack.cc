#include "json/internal/element_stack.h"

#include <cstdlib>

namespace json {

ElementStack::~ElementStack() {
  for (std::size_t i = 0; i < size_; ++i) block_[i].~Value();
  std::free(block_);
}

void ElementStack::grow() {
  constexpr std::size_t kFirstCapacity = 64;
  const std::size_t capacity = capacity_ == 0 ? kFirstCapacity : 2 * capacity_;
  Value* grown = Value::allocate_values(capacity);
  for (std::size_t i = 0; i < size_; ++i) {
    new (&grown[i]) Value(std::move(block_[i]));
    block_[i].~Value();
  }
  std::free(block_);
  block_ = grown;
  capacity_ = capacity;
}

Value ElementStack::take_array(std::size_t first) {
  const std::size_t count = size_ - first;
  Value array;
  // All it holds, and many: the block itself, its room beyond the elements
  // unused, rather than a copy beside it.
  constexpr std::size_t kFewestHandedOverWhole = 1024;
  if (first == 0 && count >= kFewestHandedOverWhole) {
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
    block_[first + i].~Value();
  }
  array.store_block(Value::Tag::array, elements, count, pooled);
  size_ = first;
  return array;
}

}  // namespace json
