#include "json/internal/block_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace json::block_pool {

// A slab's room follows it.
struct Slab {
  // kHeld while its cutter still cuts, less the blocks freed; then the
  // blocks cut and not yet freed. The bias spares the cutter an atomic
  // increment per block: it settles the count once, when it lets go.
  std::atomic<std::size_t> live;
  unsigned char* begin() { return reinterpret_cast<unsigned char*>(this + 1); }
};

namespace {

constexpr std::size_t kHeld = std::size_t{1} << 62;

void release(Slab* slab, std::size_t count) noexcept {
  if (slab->live.fetch_sub(count, std::memory_order_acq_rel) == count) std::free(slab);
}

}  // namespace

Cutter::~Cutter() { let_go(); }

void Cutter::let_go() {
  if (slab_ != nullptr) release(slab_, kHeld - cut_);
  slab_ = nullptr;
}

// Slabs double per parse from the first, so that a small document costs
// little and a large one few slabs.
void Cutter::take_new_slab() {
  constexpr std::size_t kFirstRoom = 1 << 10;
  constexpr std::size_t kLargestRoom = 256 << 10;
  let_go();
  const std::size_t room = next_room_ == 0 ? kFirstRoom : next_room_;
  void* memory = std::malloc(sizeof(Slab) + room);
  if (memory == nullptr) throw std::bad_alloc();
  slab_ = new (memory) Slab{{kHeld}};
  next_ = slab_->begin();
  end_ = next_ + room;
  cut_ = 0;
  next_room_ = std::min(2 * room, kLargestRoom);
}

void Freer::free(void* block) noexcept {
  Slab* slab;
  std::memcpy(&slab, static_cast<unsigned char*>(block) - kHeader, kHeader);
  if (slab != slab_) {
    flush();
    slab_ = slab;
  }
  ++count_;
}

void Freer::flush() noexcept {
  if (count_ != 0) release(slab_, count_);
  count_ = 0;
}

}  // namespace json::block_pool
