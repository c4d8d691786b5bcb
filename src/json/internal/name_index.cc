/*
 * Maps names to member places through a hash table that holds no names: a matching hash is
 * confirmed against the caller's vector, which must therefore still have the recorded members at
 * their places. reserve() has to come before insert(), which neither grows the table nor checks
 * its room.
 */
#include "json/internal/name_index.h"

#include <sodium.h>

#include <array>
#include <bit>
#include <limits>
#include <random>
#include <stdexcept>
#include <utility>

#include "json/value.h"

namespace json {

namespace {

// A key of the process's own, drawn when the first index is made: without
// it, names can be made to share slots and every lookup to scan them all.
const unsigned char* hash_key() {
  // Drawn once and then constant, because the hashes kept in slots must match those computed
  // later.
  static const auto key = [] {
    std::array<unsigned char, crypto_shorthash_KEYBYTES> bytes;
    std::random_device random;
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
    return bytes;
  }();
  return key.data();
}

}  // namespace

std::uint32_t NameIndex::hash_of(std::string_view name) noexcept {
  std::uint64_t hash;
  crypto_shorthash(reinterpret_cast<unsigned char*>(&hash),
                   reinterpret_cast<const unsigned char*>(name.data()), name.size(), hash_key());
  return static_cast<std::uint32_t>(hash);
}

std::size_t NameIndex::slot_of(std::string_view name, std::uint32_t hash,
                               const std::vector<Member>& members) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  // Ends because at least half the slots are free; comparing hashes first spares most name
  // comparisons.
  while (slots_[i].place != 0 &&
         (slots_[i].hash != hash || members[slots_[i].place - 1].name != name)) {
    i = (i + 1) & mask;
  }
  return i;
}

std::size_t NameIndex::find(std::string_view name, const std::vector<Member>& members) const {
  // Without slots the mask would wrap around and the probe read out of bounds.
  if (slots_.empty()) return kAbsent;
  const Slot& slot = slots_[slot_of(name, hash_of(name), members)];
  return slot.place == 0 ? kAbsent : slot.place - 1;
}

void NameIndex::reserve(std::size_t count) {
  if (count > std::numeric_limits<std::uint32_t>::max() - 1) {
    throw std::length_error("too many members in one object");
  }
  if (2 * count <= slots_.size()) return;
  // Five places give bit_ceil(10), 16 slots. The new table is allocated before the exchange, so a
  // failure leaves the old one intact.
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::bit_ceil(2 * count)));
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.place == 0) continue;
    // The stored hash suffices here: the names are already distinct, so any free slot on the probe
    // path will do.
    std::size_t i = slot.hash & mask;
    while (slots_[i].place != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

std::size_t NameIndex::insert(std::string_view name, std::size_t place,
                              const std::vector<Member>& members) noexcept {
  const std::uint32_t hash = hash_of(name);
  Slot& slot = slots_[slot_of(name, hash, members)];
  if (slot.place == 0) slot = {hash, static_cast<std::uint32_t>(place + 1)};
  // A result other than `place` tells the caller that the name was already recorded.
  return slot.place - 1;
}

}  // namespace json
