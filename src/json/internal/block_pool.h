// Small blocks for one parse, cut in turn from slabs (a bump allocator over
// an arena of slabs): a parse of deep nesting makes one short array for each
// level, and taking each from the allocator costs more than reading it. A
// slab is reference-counted: it goes back to the allocator when the last of
// its blocks is freed, on whatever thread that happens.
#pragma once

#include <cstddef>
#include <cstring>

namespace json::block_pool {

struct Slab;

// Blocks of at most this many bytes come from a pool.
inline constexpr std::size_t kMaxBlock = 64;
// Each block follows the address of its slab.
inline constexpr std::size_t kHeader = sizeof(Slab*);  // NOLINT(bugprone-sizeof-expression)

// Cuts the blocks of one parse; one thread uses it.
class Cutter {
 public:
  Cutter() = default;
  Cutter(const Cutter&) = delete;
  Cutter& operator=(const Cutter&) = delete;
  ~Cutter();  // what its blocks do not hold goes back when they are freed

  // A block of `bytes` (at most kMaxBlock), aligned to 8; throws
  // std::bad_alloc.
  void* allocate(std::size_t bytes) {
    const std::size_t size = kHeader + ((bytes + 7) & ~std::size_t{7});
    if (static_cast<std::size_t>(end_ - next_) < size) take_new_slab();
    unsigned char* block = next_;
    std::memcpy(block, &slab_, kHeader);
    next_ += size;
    ++cut_;
    return block + kHeader;
  }

 private:
  void take_new_slab();
  void let_go();  // of the current slab

  Slab* slab_ = nullptr;
  unsigned char* next_ = nullptr;  // the slab's room not yet cut
  unsigned char* end_ = nullptr;
  std::size_t cut_ = 0;  // blocks cut from it
  std::size_t next_room_ = 0;
};

// Frees blocks of the pools; many blocks of one slab freed in a row cost one
// count.
class Freer {
 public:
  Freer() = default;
  Freer(const Freer&) = delete;
  Freer& operator=(const Freer&) = delete;
  ~Freer() { flush(); }

  void free(void* block) noexcept;

 private:
  void flush() noexcept;

  Slab* slab_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace json::block_pool
