// The lines in the terminal's character set, byte for byte: UTF-8 and the C
// locale as UTF-8, GBK and GB18030 converted, with the characters GBK lacks as
// \u escapes; an argument or a variable typed in the set reaches the run as
// the same characters. The GBK and GB18030 locales are made with localedef
// once, in the build tree.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "e2e/dorv_run.h"
#include "support/made_locale.h"
#include "support/messages.h"
#include "support/service_data.h"

namespace e2e {
namespace {

// utf8 in the set, by glibc's iconv: the bytes a terminal of that set shows
// as the same characters. Only for text the set holds.
std::string in_set(const std::string& set, const std::string& utf8) {
  iconv_t conversion = iconv_open(set.c_str(), "UTF-8");
  std::string out(utf8.size() * 4, '\0');
  char* in_at = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* out_at = out.data();
  std::size_t out_left = out.size();
  const std::size_t done = iconv(conversion, &in_at, &in_left, &out_at, &out_left);
  iconv_close(conversion);
  EXPECT_NE(done, static_cast<std::size_t>(-1)) << set << " lacks a character of " << utf8;
  out.resize(out.size() - out_left);
  return out;
}

// The service's text: Chinese that every set holds, then a Hangul letter
// and an emoji that GBK lacks.
const std::string kServiceText = "服务ㅎ😀";
const std::string kServiceId = "服务-1";

struct LocaleCase {
  const char* name;
  std::string locale;  // LC_ALL
  std::string made;    // the set of a locale to make; "" for one glibc has
  std::string set;     // what the lines are in; "" for UTF-8
  std::string lacked;  // how the text GBK lacks is written; "" when the set holds it
};

class CharsetTest : public DorvRunTest, public testing::WithParamInterface<LocaleCase> {
 protected:
  // What a terminal of the case's set shows as utf8.
  std::string shown(const std::string& utf8) const {
    return GetParam().set.empty() ? utf8 : in_set(GetParam().set, utf8);
  }
};

TEST_P(CharsetTest, LinesAndArgumentsAreInTheLocalesSet) {
  const LocaleCase& c = GetParam();
  std::vector<std::string> environment = {"LC_ALL=" + c.locale};
  if (!c.made.empty()) {
    ASSERT_TRUE(test_support::make_locale("zh_CN", c.made))
        << "localedef cannot make zh_CN." << c.made;
    environment.push_back("LOCPATH=" + test_support::kMadeLocales.string());
  }
  const std::string service_text =
      c.lacked.empty() ? shown(kServiceText) : shown("服务") + c.lacked;

  serve(kSmallConfig);
  fake.set_default(kAdd, error_answer(400, kServiceText));
  Outcome outcome = run(update_image_args(shown(kServiceId), kImageUrl), environment);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, shown(kRegistrationFailed) + service_text + "\n");
  ASSERT_FALSE(fake.requests().empty());
  EXPECT_NE(fake.requests().front().body.find(R"("ServiceId":")" + kServiceId + "\""),
            std::string::npos)
      << fake.requests().front().body;

  // A line on standard error likewise.
  const fake_service::Answer refused = error_answer(400, kServiceText);
  fake.set_default(kGet, refused);
  outcome = run(update_image_args(kServiceId, kImageUrl), environment);
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.err, shown("错误：GetWylService 失败：HTTP 400 TestError：") + service_text +
                             " (RequestId " + request_id(refused) + ")\n");

  // A usage error quotes an argument as it was typed.
  std::vector<std::string> args = update_image_args(kServiceId, kImageUrl);
  args.push_back(shown("服务"));
  outcome = run(args, environment);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find("expected: " + shown("服务") + "\n"), std::string::npos)
      << outcome.err;

  // A variable typed in the set reaches the run as the same characters.
  for (const char* variable : {"ZELMORA_REGION", "DORV_SERVICE"}) {
    std::vector<std::string> with_variable = environment;
    with_variable.push_back(variable + ("=" + shown("服务")));
    outcome = run(update_image_args(kServiceId, kImageUrl), with_variable);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.err, shown("错误：配置无法使用：" + std::string(variable) +
                                 " '服务' 不是一个 DNS 标签（1 到 63 个 ASCII 字母、数字或 "
                                 "'-'，不以 '-' 开头或结尾）\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, CharsetTest,
    testing::Values(LocaleCase{"Utf8", "C.UTF-8", "", "", ""}, LocaleCase{"C", "C", "", "", ""},
                    LocaleCase{"Gbk", "zh_CN.GBK", "GBK", "GBK", "\\u314e\\ud83d\\ude00"},
                    LocaleCase{"Gb18030", "zh_CN.GB18030", "GB18030", "GB18030", ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Bytes that are not text of the set are refused as a non-UTF-8 argument is,
// before any request; the argument is not echoed.
class ArgumentNotOfTheSetTest : public DorvRunTest {};

TEST_F(ArgumentNotOfTheSetTest, IsRefusedBeforeAnyRequest) {
  ASSERT_TRUE(test_support::make_locale("zh_CN", "GBK"));
  serve(kSmallConfig);
  const Outcome outcome =
      run(update_image_args("svc-\xb7", kImageUrl),
          {"LC_ALL=zh_CN.GBK", "LOCPATH=" + test_support::kMadeLocales.string()});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.err, in_set("GBK", "错误：第 7 个参数不是 GBK 文本\n"));
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace e2e
