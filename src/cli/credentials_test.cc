#include "cli/credentials.h"

#include <gtest/gtest.h>

#include <vector>

#include "api/sdk.h"

namespace dorv {
namespace {

TEST(OptionGiven, FindsTheOptionInEitherFormBeforeTheEndOfOptions) {
  struct Case {
    std::vector<const char*> argv;
    bool given;
  };
  for (const Case& c : std::vector<Case>{{{"dorv", "--ak", "x"}, true},
                                         {{"dorv", "--ak=x"}, true},
                                         {{"dorv", "--akx"}, false},
                                         {{"dorv", "--sk", "x"}, false},
                                         {{"dorv", "--", "--ak"}, false}}) {
    EXPECT_EQ(option_given(static_cast<int>(c.argv.size()), c.argv.data(), "--ak"), c.given)
        << c.argv.back();
  }
}

TEST(CheckAccessKeyId, RefusesWhatIsNotPrintableAsciiWithoutSpaces) {
  EXPECT_NO_THROW(check_access_key_id("AKID-Example_0123/+=", "--ak"));
  struct Case {
    const char* name;
    std::string ak;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"CR", "AK\rX", "--ak 'AK\\x0DX' 只能由可打印的 ASCII 字符组成，不能含空格"},
           {"LF", "AK\nX-Injected: 1",
            "--ak 'AK\\x0AX-Injected: 1' 只能由可打印的 ASCII 字符组成，不能含空格"},
           {"Space", "AK X", "--ak 'AK X' 只能由可打印的 ASCII 字符组成，不能含空格"},
           {"Tab", "AK\tX", "--ak 'AK\\x09X' 只能由可打印的 ASCII 字符组成，不能含空格"},
           {"Chinese", "密钥", "--ak '密钥' 只能由可打印的 ASCII 字符组成，不能含空格"}}) {
    try {
      check_access_key_id(c.ak, "--ak");
      ADD_FAILURE() << c.name << " accepted";
    } catch (const zelmorasdkcore::ConfigurationError& e) {
      EXPECT_EQ(e.what(), c.message) << c.name;
    }
  }
}

}  // namespace
}  // namespace dorv
