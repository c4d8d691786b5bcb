// Where each member of a large object is, by name. Open addressing with
// linear probing over slots that hold a member's place and part of its name's
// hash: a lookup mostly touches one cache line and compares one name, and the
// index costs no allocation per member.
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

  // Room for `count` places, so that as many add() calls cannot fail.
  void reserve(std::size_t count);

  // Records the place of a name that is not in the index; needs the room.
  void add(std::string_view name, std::size_t place) noexcept;

 private:
  struct Slot {
    std::uint32_t hash = 0;   // the low bits of the name's hash
    std::uint32_t place = 0;  // the member's place plus one; zero when the slot is free
  };

  static std::uint32_t hash_of(std::string_view name) noexcept;
  void put(Slot slot) noexcept;

  std::vector<Slot> slots_;  // a power of two in size, at most half used
};

}  // namespace json
