// The entry of a table of cases that bears a name, for a test that picks a
// few of them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The item whose name is `name`; throws std::invalid_argument for another.
template <typename Item>
const Item& named(const std::vector<Item>& items, std::string_view name) {
  for (const Item& item : items) {
    if (item.name == name) return item;
  }
  throw std::invalid_argument("no case named " + std::string(name));
}

}  // namespace test_support
