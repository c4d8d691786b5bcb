// What the user gives: text that must reach the service exactly and print on
// one line, and settings that are refused before any request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/dorv_run.h"
#include "json/parse.h"
#include "support/messages.h"
#include "support/service_data.h"

namespace e2e {
namespace {

// The member `name` of the top object of a request body, or of its
// PrimeContainer when `in_prime` is set.
std::string text_in(const std::string& body, const std::string& name, bool in_prime = false) {
  // The object pointer below points into parsed, so parsed has to stay alive until the string is
  // copied out on the last line. Returning a view or pointer instead of the copy would leave the
  // caller with freed memory.
  const json::Value parsed = json::parse(body);
  const json::Object* object = &parsed.as_object();
  // Moves from the top object to the nested one, so the same lookup serves both places. The member
  // has to be present in either case, because the result of find is used without a check.
  if (in_prime) object = &object->find("PrimeContainer")->as_object();
  return std::string(object->find(name)->as_string());
}

// One pair of user texts, with the form each should take on the printed lines. The raw and shown
// forms differ only where the text holds control characters, as in the ControlCharacters case.
struct TextCase {
  const char* name;
  std::string service_id;
  std::string image_url;
  std::string service_id_shown;  // on the final line
  std::string image_url_shown;
};

// DorvRunTest brings the fake service and run(), which starts the real binary; the parameter
// brings the texts.
class UserTextTest : public DorvRunTest, public testing::WithParamInterface<TextCase> {};

// The texts travel JSON-escaped and arrive as given; on the lines they are
// printed as given, but with control characters escaped, so that a line
// break in them cannot break the line.
TEST_P(UserTextTest, ReachesTheServiceExactlyAndPrintsOnOneLine) {
  const TextCase& c = GetParam();
  serve(kSmallConfig);
  // The texts are passed as plain process arguments with no shell between, so quotes and
  // backslashes need no further quoting here.
  const Outcome outcome = run(update_image_args(c.service_id, c.image_url));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The whole output is compared as a list of lines. A line break that got through unescaped would
  // add an element and fail the comparison, even if the text around it were right.
  EXPECT_EQ(
      outcome.out_lines(),
      (std::vector<std::string>{kRegistering, registered_line(c.image_url_shown, kBaselineValue),
                                updated_line(c.service_id_shown, c.image_url_shown)}));

  const auto requests = fake.requests();
  // An assertion, not an expectation, because the indexes up to 3 below would run past the end of
  // a shorter list.
  ASSERT_EQ(requests.size(), 4u);
  // The bodies are parsed before comparing, which undoes the JSON escaping once. A text escaped
  // twice, or not at all where it must be, would not come back equal to what was given.
  EXPECT_EQ(text_in(requests[0].body, "ServiceId"), c.service_id);
  EXPECT_EQ(text_in(requests[1].body, "ImageUrl"), c.image_url);
  EXPECT_EQ(text_in(requests[3].body, "ServiceId"), c.service_id);
  // The update carries the image inside PrimeContainer, while the service id stays at the top,
  // hence the flag here alone.
  EXPECT_EQ(text_in(requests[3].body, "ImageUrl", true), c.image_url);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserTextTest,
    testing::Values(TextCase{.name = "QuotesAndBackslashes",
                             .service_id = R"(svc-"1"\)",
                             .image_url = R"(reg/"a\pp":v'2)",
                             .service_id_shown = R"(svc-"1"\)",
                             .image_url_shown = R"(reg/"a\pp":v'2)"},
                    TextCase{.name = "ControlCharacters",
                             .service_id = "svc\n1\r",
                             .image_url = "reg/\x1b[2Japp:v\t2\a",
                             .service_id_shown = "svc\\u000a1\\u000d",
                             .image_url_shown = "reg/\\u001b[2Japp:v\\u00092\\u0007"},
                    TextCase{.name = "ChineseText",
                             .service_id = "机密服务-一",
                             .image_url = "仓库.example/应用:版本二😀",
                             .service_id_shown = "机密服务-一",
                             .image_url_shown = "仓库.example/应用:版本二😀"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// One refused setting. The cases use designated initializers, which must follow the order of the
// members, so a new member's position matters to the cases below.
struct SettingCase {
  const char* name;
  std::vector<std::string> environment = {};
  std::vector<std::string> global_options = {};
  std::string diagnostic;  // the whole line on standard error
  // The default is a usable id, so a case that tests a setting need not mention it;
  // ServiceIdNotUtf8 replaces it.
  std::string service_id = kServiceId;
};

// Runs the binary with the case's variables and options against a fake service that would
// otherwise answer normally.
class BadSettingTest : public DorvRunTest, public testing::WithParamInterface<SettingCase> {};

TEST_P(BadSettingTest, IsRefusedBeforeAnyRequestNamingTheSetting) {
  const SettingCase& c = GetParam();
  // The service is set up although no request should arrive: a setting wrongly accepted can then
  // lead to a request, which the checks below would notice.
  serve(kSmallConfig);
  const Outcome outcome =
      run(update_image_args(c.service_id, kImageUrl, c.global_options), c.environment);
  // Status 3, not the 2 of a usage error: the command line is well formed, but a value in it or in
  // the environment cannot be used.
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.out, "");
  // Compares all of standard error, so an extra line or a second diagnostic fails as well.
  EXPECT_EQ(outcome.err, c.diagnostic + "\n");
  EXPECT_TRUE(fake.requests().empty());
  // Checked apart from the requests, since a connection can be opened without a request following.
  // Where the case sets ZELMORA_ENDPOINT itself, run() does not add the fake's address, and the
  // diagnostic carries the test.
  EXPECT_EQ(fake.connections(), 0);
}

// The common tail of the label diagnostics. It starts with a space because it is joined directly
// to the closing quote of the value.
const std::string kNotALabel =
    " 不是一个 DNS 标签（1 到 63 个 ASCII 字母、数字或 '-'，不以 '-' 开头或结尾）";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSettingTest,
    testing::Values(
        SettingCase{.name = "ServiceWithADot",
                    .environment = {"DORV_SERVICE=dorv.evil"},
                    .diagnostic = "错误：配置无法使用：DORV_SERVICE 'dorv.evil'" + kNotALabel},
        SettingCase{.name = "ServiceOf64Characters",
                    .environment = {"DORV_SERVICE=" + std::string(64, 'd')},
                    .diagnostic = "错误：配置无法使用：DORV_SERVICE '" + std::string(64, 'd') +
                                  "'" + kNotALabel},
        SettingCase{.name = "ServiceWithALineBreak",
                    .environment = {"DORV_SERVICE=dorv\nx"},
                    .diagnostic = "错误：配置无法使用：DORV_SERVICE 'dorv\\x0Ax'" + kNotALabel},
        SettingCase{.name = "RegionEmpty",
                    .global_options = {"--region", ""},
                    .diagnostic = "错误：配置无法使用：--region ''" + kNotALabel},
        SettingCase{.name = "RegionWithASlash",
                    .global_options = {"--region", "cn/beijing"},
                    .diagnostic = "错误：配置无法使用：--region 'cn/beijing'" + kNotALabel},
        // From the variable, the line names the variable.
        SettingCase{.name = "RegionVariableWithASlash",
                    .environment = {"ZELMORA_REGION=cn/beijing"},
                    .diagnostic = "错误：配置无法使用：ZELMORA_REGION 'cn/beijing'" + kNotALabel},
        SettingCase{
            .name = "EndpointWithAPath",
            .environment = {"ZELMORA_ENDPOINT=https://127.0.0.1:1/v1"},
            .diagnostic = "错误：配置无法使用：ZELMORA_ENDPOINT 'https://127.0.0.1:1/v1' 不是 "
                          "scheme://host[:port] 的形式（scheme 为 https 或 http）"},
        SettingCase{.name = "EndpointWithoutScheme",
                    .environment = {"ZELMORA_ENDPOINT=127.0.0.1:1"},
                    .diagnostic = "错误：配置无法使用：ZELMORA_ENDPOINT '127.0.0.1:1' 不是 "
                                  "scheme://host[:port] 的形式（scheme 为 https 或 http）"},
        SettingCase{.name = "CaBundleMissing",
                    .environment = {"ZELMORA_CA_BUNDLE=/nonexistent/ca.pem"},
                    .diagnostic = "错误：配置无法使用：ZELMORA_CA_BUNDLE '/nonexistent/ca.pem' "
                                  "不是可读的 PEM 证书文件"},
        SettingCase{
            .name = "CaBundleADirectory",
            .environment = {"ZELMORA_CA_BUNDLE=/"},
            .diagnostic = "错误：配置无法使用：ZELMORA_CA_BUNDLE '/' 不是可读的 PEM 证书文件"},
        SettingCase{
            .name = "CaBundleWithoutCertificate",
            .environment = {"ZELMORA_CA_BUNDLE=/dev/null"},
            .diagnostic =
                "错误：配置无法使用：ZELMORA_CA_BUNDLE '/dev/null' 不是可读的 PEM 证书文件"},
        SettingCase{
            .name = "MaxAttemptsZero",
            .environment = {"ZELMORA_MAX_ATTEMPTS=0"},
            .diagnostic = "错误：配置无法使用：ZELMORA_MAX_ATTEMPTS '0' 不是 1 到 10 之间的整数"},
        SettingCase{
            .name = "MaxAttemptsEleven",
            .environment = {"ZELMORA_MAX_ATTEMPTS=11"},
            .diagnostic = "错误：配置无法使用：ZELMORA_MAX_ATTEMPTS '11' 不是 1 到 10 之间的整数"},
        SettingCase{
            .name = "MaxAttemptsNotANumber",
            .environment = {"ZELMORA_MAX_ATTEMPTS=3x"},
            .diagnostic = "错误：配置无法使用：ZELMORA_MAX_ATTEMPTS '3x' 不是 1 到 10 之间的整数"},
        SettingCase{.name = "ServiceIdNotUtf8",
                    .diagnostic = "错误：service_id 不是 UTF-8 文本",
                    .service_id = "svc-\xff"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A one-letter secret key is hidden where it stands alone, and leaves the
// words that happen to contain its letter alone.
TEST_F(DorvRunTest, AShortSecretKeyDoesNotGarbleTheDiagnostic) {
  // The arguments are spelled out because update_image_args would put in the fake's own secret
  // key. The region's final dot makes it unusable, so the run ends with a diagnostic that quotes a
  // word containing the key "b".
  const Outcome outcome = run({"--ak", fake.options().ak, "--sk", "b", "--region", "cn-beijing.",
                               "wyl", "update-image", kServiceId, kImageUrl});
  EXPECT_EQ(outcome.status, 3);
  // Replacing each "b" blindly would damage "beijing" in the quoted value, and the exact
  // comparison would fail.
  EXPECT_EQ(outcome.err, "错误：配置无法使用：--region 'cn-beijing.'" + kNotALabel + "\n");
}

}  // namespace
}  // namespace e2e
