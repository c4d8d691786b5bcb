// The parser's elements waiting for their arrays to close, for all levels at
// once. Its block is reserved whole for the most elements the text can hold,
// so that it never grows: only the pages written to take memory. An array of
// all the stack holds, and many, takes the block as it is; the blocks of short
// arrays come from a pool of the parse.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "json/internal/block_pool.h"
#include "json/value.h"

namespace json {

class ElementStack {
 public:
  // A text of n bytes holds at most (n + 1) / 2 elements at once: each has a
  // byte of its own and a comma or a bracket between it and the next.
  explicit ElementStack(std::size_t text_size) : most_(text_size / 2 + 1) {}
  ElementStack(const ElementStack&) = delete;
  ElementStack& operator=(const ElementStack&) = delete;
  ~ElementStack();

  std::size_t size() const { return size_; }
  void push(Value&& v) {
    if (size_ == capacity_) reserve();
    new (&block_[size_++]) Value(std::move(v));
  }
  // The elements from `first` on, as an array; the stack keeps those before.
  Value take_array(std::size_t first);

 private:
  void reserve();

  std::size_t most_;
  block_pool::Cutter short_arrays_;
  Value* block_ = nullptr;  // size_ values constructed, room for capacity_
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace json
