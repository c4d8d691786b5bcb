/*
 * Checks how an image URL is cut into name and version, with one table row for each shape of URL.
 */
#include "commands/baseline_phase.h"

#include <gtest/gtest.h>

#include <optional>

namespace dorv {
namespace {

TEST(ImageUrlSplit, CutsAtTheLastColon) {
  struct Case {
    const char* image_url;
    std::optional<ImageNameVersion> parts;  // nullopt: no colon to cut at
  };
  // Slashes play no part in the cut: host:80/app has only the port's colon, so its version comes
  // out as 80/app.
  const Case cases[] = {
      {"name:tag", ImageNameVersion{"name", "tag"}},
      {"host:80/app", ImageNameVersion{"host", "80/app"}},
      {"name:", ImageNameVersion{"name", ""}},
      {":tag", ImageNameVersion{"", "tag"}},
      {"host:80/app:tag", ImageNameVersion{"host:80/app", "tag"}},
      {"registry/app", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image_url);
    EXPECT_EQ(image_url_split(c.image_url), c.parts);
  }
}

}  // namespace
}  // namespace dorv
