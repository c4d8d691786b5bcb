#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/run_end.h"
#include "environment/environment.h"
#include "support/scoped_env.h"

namespace dorv {
namespace {

const text::Charset kGbk("GBK");

TEST(DecodedArguments, ArgumentsOfTheSetArriveAsUtf8) {
  // In GBK \xb7 opens a two-byte character, so alone it does not decode; that it survives in the
  // program name shows that index 0 is never converted.
  const char* argv[] = {"prog\xb7", "svc-\xb7\xfe\xce\xf1", "--region", "cn-beijing"};
  EXPECT_EQ(decoded_arguments(kGbk, 4, argv),
            (std::vector<std::string>{"prog\xb7", "svc-服务", "--region", "cn-beijing"}));
  // A UTF-8 terminal's arguments stay as they are, whatever their bytes.
  const char* raw[] = {"prog", "svc-\xff"};
  EXPECT_EQ(decoded_arguments(text::Charset(), 2, raw),
            (std::vector<std::string>{"prog", "svc-\xff"}));
}

TEST(DecodedArguments, BytesNotOfTheSetAreRefusedByPlace) {
  // The program name counts as 0, so the bad argument is number 2.
  const char* argv[] = {"prog", "ok", "secret-\xb7"};
  try {
    decoded_arguments(kGbk, 3, argv);
    ADD_FAILURE() << "accepted";
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(), "第 2 个参数不是 GBK 文本");
  }
}

// The values are handed on; the process environment keeps its bytes.
TEST(DecodeEnvironment, HandsOnTheDecodedVariablesInUtf8) {
  test_support::ScopedEnv env;
  for (const EnvironmentVariable& variable : kEnvironment) env.set(variable.name, std::nullopt);
  env.set("DORV_SERVICE", "\xb7\xfe\xce\xf1");
  env.set("ZELMORA_ENDPOINT", std::nullopt);
  env.set("ZELMORA_CA_BUNDLE", "/tmp/\xb7\xfe.pem");  // a file name keeps its bytes
  env.set("NOT_READ", "\xb7\xfe");
  const EnvironmentValues decoded = decode_environment(kGbk);
  EXPECT_EQ(decoded, (EnvironmentValues{{"DORV_SERVICE", "服务"},
                                        {"ZELMORA_CA_BUNDLE", "/tmp/\xb7\xfe.pem"}}));
  EXPECT_EQ(value_of(decoded, "ZELMORA_ENDPOINT"), "");
  EXPECT_STREQ(std::getenv("DORV_SERVICE"), "\xb7\xfe\xce\xf1");
  EXPECT_STREQ(std::getenv("NOT_READ"), "\xb7\xfe");
  // A UTF-8 terminal's values stay as they are, whatever their bytes.
  EXPECT_EQ(value_of(decode_environment(text::Charset()), "DORV_SERVICE"), "\xb7\xfe\xce\xf1");

  env.set("DORV_SERVICE", "\xff");
  try {
    decode_environment(kGbk);
    ADD_FAILURE() << "accepted";
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(), "环境变量 DORV_SERVICE 不是 GBK 文本");
  }
}

}  // namespace
}  // namespace dorv
