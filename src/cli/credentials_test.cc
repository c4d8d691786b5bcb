/*
 * Runs the option scan and the key ID check over tables of cases, expecting an exact result or
 * message for each. A trace in each loop tells which row failed, since the expectations sit in
 * shared code.
 */
#include "cli/credentials.h"

#include <gtest/gtest.h>

#include <vector>

#include "zelmorasdkcore/errors.h"

namespace dorv {
namespace {

TEST(OptionGiven, FindsTheOptionInEitherFormBeforeTheEndOfOptions) {
  struct Case {
    std::vector<const char*> argv;
    bool given;
  };
  // The last three rows are the near misses: a longer name with the same start, another option,
  // and the right option after "--".
  const Case cases[] = {
      {.argv = {"dorv", "--ak", "x"}, .given = true},
      {.argv = {"dorv", "--ak=x"}, .given = true},
      {.argv = {"dorv", "--akx"}, .given = false},
      {.argv = {"dorv", "--sk", "x"}, .given = false},
      {.argv = {"dorv", "--", "--ak"}, .given = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.back());
    // The vector holds no closing null pointer, so the scan has to stop at argc.
    EXPECT_EQ(option_given(static_cast<int>(c.argv.size()), c.argv.data(), "--ak"), c.given);
  }
}

TEST(CheckAccessKeyId, RefusesWhatIsNotPrintableAsciiWithoutSpaces) {
  EXPECT_NO_THROW(check_access_key_id("AKID-Example_0123/+=", "--ak"));
  struct Case {
    const char* name;
    std::string ak;
    std::string message;
  };
  const Case cases[] = {
      {.name = "CR",
       .ak = "AK\rX",
       .message = "--ak 'AK\\x0DX' 只能由可打印的 ASCII 字符组成，不能含空格"},
      {.name = "LF",
       .ak = "AK\nX-Injected: 1",
       .message = "--ak 'AK\\x0AX-Injected: 1' 只能由可打印的 ASCII 字符组成，不能含空格"},
      {.name = "Space",
       .ak = "AK X",
       .message = "--ak 'AK X' 只能由可打印的 ASCII 字符组成，不能含空格"},
      {.name = "Tab",
       .ak = "AK\tX",
       .message = "--ak 'AK\\x09X' 只能由可打印的 ASCII 字符组成，不能含空格"},
      {.name = "Chinese",
       .ak = "密钥",
       .message = "--ak '密钥' 只能由可打印的 ASCII 字符组成，不能含空格"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      check_access_key_id(c.ak, "--ak");
      // Records the failure without throwing, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const zelmorasdkcore::ConfigurationError& e) {
      // One side is a std::string, so this compares the text and not the pointers.
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace dorv
