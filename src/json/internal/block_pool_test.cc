#include "json/internal/block_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "json/parse.h"
#include "json/value.h"

namespace json {
namespace {

// Under the sanitizers, a slab freed while a block of it lives is a
// use-after-free, and one never freed a leak.
TEST(BlockPool, ASlabLivesUntilItsLastBlockIsFreedInAnyOrderOnAnyThread) {
  std::vector<unsigned char*> blocks;
  {
    block_pool::Cutter cutter;
    // Enough blocks of each size for several slabs.
    for (std::size_t i = 0; i < 20000; ++i) {
      const std::size_t bytes = 1 + i % block_pool::kMaxBlock;
      auto* block = static_cast<unsigned char*>(cutter.allocate(bytes));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
      std::memset(block, static_cast<int>(i), bytes);
      blocks.push_back(block);
    }
    // Some freed while the cutter still cuts from their slab.
    block_pool::Freer early;
    for (std::size_t i = 0; i < 100; ++i) early.free(blocks[blocks.size() - 1 - i]);
    blocks.resize(blocks.size() - 100);
  }
  std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
  const auto half = blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() / 2);
  std::thread other([&] {
    block_pool::Freer freer;
    for (auto it = blocks.begin(); it != half; ++it) freer.free(*it);
  });
  {
    block_pool::Freer freer;
    for (auto it = half; it != blocks.end(); ++it) freer.free(*it);
  }
  other.join();
}

TEST(BlockPool, ShortArraysOutliveTheDocumentTheyWereParsedIn) {
  Value kept;
  {
    Value document = parse(R"([[1],[[2,"a long string of its own"]],[],[3,4,5,6,7]])");
    kept = std::move(document.as_array()[1]);
    const Value copy = document;
    EXPECT_EQ(copy, document);
  }
  EXPECT_EQ(kept, parse(R"([[2,"a long string of its own"]])"));
  kept.as_array()[0].as_array()[0] = Value(9);
  EXPECT_EQ(kept, parse(R"([[9,"a long string of its own"]])"));
}

}  // namespace
}  // namespace json
