#include "commands/baseline_phase.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

struct SplitCase {
  const char* image_url;
  std::optional<ImageNameVersion> parts;
};

class ImageUrlSplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(ImageUrlSplitTest, CutsAtTheLastColon) {
  EXPECT_EQ(image_url_split(GetParam().image_url), GetParam().parts) << GetParam().image_url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageUrlSplitTest,
    testing::Values(SplitCase{"name:tag", ImageNameVersion{"name", "tag"}},
                    SplitCase{"host:80/app", ImageNameVersion{"host", "80/app"}},
                    SplitCase{"name:", ImageNameVersion{"name", ""}},
                    SplitCase{":tag", ImageNameVersion{"", "tag"}},
                    SplitCase{"host:80/app:tag", ImageNameVersion{"host:80/app", "tag"}},
                    SplitCase{"registry/app", std::nullopt}, SplitCase{"", std::nullopt}));

}  // namespace
}  // namespace dorv
