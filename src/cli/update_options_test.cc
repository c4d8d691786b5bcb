/*
 * Runs parse_duration over a table of accepted and refused texts, covering the units, the
 * hundred-year limit and stray characters.
 */
#include "cli/update_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace dorv {
namespace {

TEST(ParseDuration, ReadsWholeSecondsWithAnOptionalUnit) {
  using std::chrono::seconds;
  // Leading zeros do not mean octal. Twenty nines exceed a 64-bit count and fail in from_chars,
  // whereas 876001h converts and fails on the limit.
  const std::pair<const char*, std::optional<seconds>> cases[] = {
      {"0", seconds{0}},
      {"90", seconds{90}},
      {"90s", seconds{90}},
      {"15m", seconds{900}},
      {"1h", seconds{3600}},
      {"007", seconds{7}},
      {"876000h", seconds{876000LL * 3600}},  // a hundred years
      {"876001h", std::nullopt},
      {"", std::nullopt},
      {"s", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1.5", std::nullopt},
      {"1 m", std::nullopt},
      {"1M", std::nullopt},
      {"1ms", std::nullopt},
      {"1d", std::nullopt},
      {"2d", std::nullopt},
      {"1.5m", std::nullopt},
      {" 90", std::nullopt},
      {"m", std::nullopt},
      {"99999999999999999999h", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    // Names the failing text, since all cases share one assertion.
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_duration(text), expected);
  }
}

}  // namespace
}  // namespace dorv
