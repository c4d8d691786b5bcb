// Where each member of a large object is, by name. Open addressing with
// linear probing over slots that hold a member's place and part of its name's
// hash: a lookup mostly touches one cache line and compares one name, and the
// index costs no allocation per member. The hash is keyed (SipHash with a key
// drawn for the process), so that no input can choose names that collide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace json {

struct Member;

class NameIndex {
 public:
  static constexpr std::size_t kAbsent = SIZE_MAX;

  // The place of the member of `members` with this name, or kAbsent.
  std::size_t find(std::string_view name, const std::vector<Member>& members) const;

  // Room for `count` places, so that as many insert() calls cannot fail.
  void reserve(std::size_t count);

  // Records `place` for the name unless the index has a place for it;
  // returns the place it has for the name. Needs the room.
  std::size_t insert(std::string_view name, std::size_t place,
                     const std::vector<Member>& members) noexcept;

 private:
  static std::uint32_t hash_of(std::string_view name) noexcept;

  struct Slot {
    std::uint32_t hash = 0;   // the low bits of the name's hash
    std::uint32_t place = 0;  // the member's place plus one; zero when the slot is free
  };

  // The slot that holds the name, or the free slot where it would go.
  std::size_t slot_of(std::string_view name, std::uint32_t hash,
                      const std::vector<Member>& members) const noexcept;

  std::vector<Slot> slots_;  // a power of two in size, at most half used
};

}  // namespace json
