// Whatever the secret key, it is hidden only inside the texts that came from
// outside: the dumps, the dry run's bodies and the report stay JSON that a
// pipeline can read, with the tool's own names and values as they are.
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/dorv_run.h"
#include "json/parse.h"
#include "json/write.h"
#include "support/messages.h"
#include "support/road.h"
#include "zelmorasdkcore/redaction.h"

namespace e2e {
namespace {

// The value with the key hidden in each of its texts, member names too, as
// the tool hides it there.
json::Value hidden(const json::Value& value, const zelmorasdkcore::Secrets& secrets) {
  if (value.is_string()) return secrets.redact(value.as_string());
  if (value.is_array()) {
    json::Array elements;
    for (const json::Value& element : value.as_array())
      elements.push_back(hidden(element, secrets));
    return elements;
  }
  if (!value.is_object()) return value;
  json::Object members;
  for (const json::Member& member : value.as_object()) {
    members.set(secrets.redact(member.name), hidden(member.value, secrets));
  }
  return members;
}

// The texts between one header line and the next known one.
std::string between(const std::string& text, std::string_view from, std::string_view to) {
  const std::size_t start = text.find(from);
  if (start == std::string::npos) return "";
  const std::size_t begin = start + from.size();
  return text.substr(begin, to.empty() ? std::string::npos : text.find(to, begin) - begin);
}

json::Value parsed(const std::string& text) {
  try {
    return json::parse(text);
  } catch (const json::ParseError&) {
    ADD_FAILURE() << "not JSON:\n" << text;
    return nullptr;
  }
}

class KeyHidingTest : public testing::TestWithParam<std::string> {};

TEST_P(KeyHidingTest, DumpsBodiesAndReportStayJsonWithTheKeyHiddenInTheirTexts) {
  const std::string& key = GetParam();
  fake_service::FakeService fake(fake_service::Options{.sk = key});
  // The service echoes the key inside a text and as a member name, beside
  // texts that hold the other keys of the table as words of their own.
  json::Value config = json::parse(kSmallConfig);
  json::Object annotations;
  annotations.set("echo", "bad key " + key + " rejected");
  annotations.set(key, "a null {} \" Status Service updated dry-run ImageUrl 1");
  config.as_object().set("Annotations", std::move(annotations));
  serve(fake, json::write_compact(config));

  const Outcome outcome = run_program(
      {DORV_BINARY, "--ak", fake.options().ak, "--sk", key, "--verbose", "wyl", "update-image",
       "--output", "json", "--dry-run", kServiceId, kImageUrl},
      {"ZELMORA_ENDPOINT=" + fake.endpoint(), "ZELMORA_CA_BUNDLE=" + fake.ca_bundle_path()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;

  zelmorasdkcore::Secrets secrets;
  secrets.add(key);
  const json::Value old_config =
      parsed(between(outcome.err, "Old service config:\n", "\nNew service config:"));
  EXPECT_EQ(old_config, hidden(config, secrets)) << outcome.err;
  json::Value new_config = config;
  new_config.as_object().find("PrimeContainer")->as_object().set("ImageUrl", kImageUrl);
  const json::Value new_dump =
      parsed(between(outcome.err, "\nNew service config:\n", "\n将发送的基线注册请求："));
  EXPECT_EQ(new_dump, hidden(new_config, secrets)) << outcome.err;
  // The tool's own line before the body, which names a member.
  EXPECT_NE(outcome.err.find("（ImageDigest 保留获取到的值"), std::string::npos) << outcome.err;
  const json::Value update_body = parsed(between(outcome.err, "）：\n", ""));
  ASSERT_TRUE(update_body.is_object()) << outcome.err;
  EXPECT_EQ(*update_body.as_object().find("ReplicaCount"), json::Value(1));
  EXPECT_EQ(*update_body.as_object().find("Annotations"),
            hidden(*config.as_object().find("Annotations"), secrets));

  const json::Value report = parsed(outcome.out);
  ASSERT_TRUE(report.is_object()) << outcome.out;
  std::vector<std::string> names;
  for (const json::Member& member : report.as_object()) names.push_back(member.name);
  ASSERT_EQ(names, (std::vector<std::string>{"ServiceId", "ImageUrl", "ImageName", "ImageVersion",
                                             "Status", "Outcome", "Baseline", "Previous", "Service",
                                             "Message", "Error", "Requests", "Seconds", "Would"}))
      << outcome.out;
  const json::Object& members = report.as_object();
  EXPECT_EQ(*members.find("Status"), json::Value(0));
  EXPECT_EQ(*members.find("Outcome"), json::Value("dry-run"));
  EXPECT_EQ(*members.find("ServiceId"), json::Value(secrets.redact(kServiceId)));
  json::Object previous;
  previous.set("ImageUrl", secrets.redact("reg.example/app:v1"));
  previous.set("ImageDigest", nullptr);
  EXPECT_EQ(*members.find("Previous"), json::Value(std::move(previous)));
  const json::Value* would_update = members.find("Would")->as_object().find("Update");
  ASSERT_NE(would_update, nullptr) << outcome.out;
  EXPECT_EQ(*would_update, update_body) << outcome.out;
}

// The diagnostic of an error answer that echoes the key: hidden in the
// answer's parts, the line's own words as they are.
TEST_P(KeyHidingTest, TheLastLineHidesTheKeyOnlyInTheAnswersParts) {
  const std::string& key = GetParam();
  fake_service::FakeService fake(fake_service::Options{.sk = key});
  const std::string message = "bad key " + key + " rejected";
  const fake_service::Answer denied = error_answer(403, message);
  fake.set_default(kGet, denied);

  const Outcome outcome = run_program(
      {DORV_BINARY, "--ak", fake.options().ak, "--sk", key, "wyl", "update-image", "--output",
       "json", kServiceId, kImageUrl},
      {"ZELMORA_ENDPOINT=" + fake.endpoint(), "ZELMORA_CA_BUNDLE=" + fake.ca_bundle_path()});
  ASSERT_EQ(outcome.status, 3) << outcome.err;

  zelmorasdkcore::Secrets secrets;
  secrets.add(key);
  const std::string diagnostic = kGet + " 失败：HTTP 403 " + secrets.redact("TestError") + "：" +
                                 secrets.redact(message) + " (RequestId " +
                                 secrets.redact(request_id(denied)) + ")";
  ASSERT_FALSE(outcome.err_lines().empty());
  EXPECT_EQ(outcome.err_lines().back(), "错误：" + diagnostic);
  const json::Value report = parsed(outcome.out);
  ASSERT_TRUE(report.is_object()) << outcome.out;
  EXPECT_EQ(*report.as_object().find("Message"), json::Value(diagnostic)) << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyHidingTest,
                         testing::Values("1", "a", "null", "{}", " ", "\"", "Status", "Service",
                                         "updated", "dry-run", "ImageUrl", "ImageDigest",
                                         "RequestId", "GetWylService", "Update", "Registration",
                                         "q8V3nL0zT5xK2mW9rB7cJ4hF6sD1gA0pE3uY8iOk"));

// --- Keys that match the tool's own words ----------------------------------
// Each line hides the key in its parts from outside alone: a key that is a
// word, a digit or a sign of the tool's lines leaves those as they are.

const std::string kHidden(zelmorasdkcore::kRedacted);

// The key as the service echoes it in a message.
std::string echoing(const std::string& key) { return "bad key " + key + " rejected"; }

class OwnWordsTest : public testing::TestWithParam<std::string> {
 protected:
  OwnWordsTest() : fake(fake_service::Options{.sk = GetParam()}) {}

  // update-image with the fake's key pair and the arguments after it; the
  // fake's endpoint and CA bundle unless the environment gives others.
  Outcome run_with_key(std::vector<std::string> args, std::vector<std::string> environment = {}) {
    std::vector<std::string> argv = {DORV_BINARY, "--ak", fake.options().ak, "--sk",
                                     fake.options().sk};
    argv.insert(argv.end(), args.begin(), args.end());
    if (environment.empty()) environment.push_back("ZELMORA_ENDPOINT=" + fake.endpoint());
    environment.push_back("ZELMORA_CA_BUNDLE=" + fake.ca_bundle_path());
    return run_program(std::move(argv), std::move(environment));
  }

  fake_service::FakeService fake;
};

// The line matches the pattern whole.
testing::AssertionResult matches(const std::string& line, const std::string& pattern) {
  if (std::regex_match(line, std::regex(pattern))) return testing::AssertionSuccess();
  return testing::AssertionFailure() << line << "\n  is not\n" << pattern;
}

TEST_P(OwnWordsTest, BaselineRefusalsHideTheKeyInTheServicesMessageAlone) {
  struct Road {
    std::string refused;  // the action that answers 400 echoing the key
    std::vector<std::string> lines;
  };
  const std::string reason = "bad key " + kHidden + " rejected";
  for (const Road& road : {Road{kAdd, {kRegistrationFailed + reason}},
                           Road{kQuery, {kRegistering, kQueryFailed + reason}}}) {
    SCOPED_TRACE(road.refused);
    fake.clear();
    serve(fake, kSmallConfig);
    fake.set_default(road.refused, error_answer(400, echoing(GetParam())));
    const Outcome outcome = run_with_key({"wyl", "update-image", kServiceId, kImageUrl});
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.out_lines(), road.lines);
  }
}

// The ImageId, the last RefValue and a retry's Code are the service's; the
// counts, the times and the words around them are the tool's.
TEST_P(OwnWordsTest, TheTimeOutAndTheRetryHideTheKeyInTheServicesValuesAlone) {
  const std::string& key = GetParam();
  serve(fake, kSmallConfig);
  fake.set_default(kAdd, ok(R"({"ImageId":)" + json::write_compact(json::Value(key)) + "}"));
  fake.script(kQuery, answer(503, fake_service::error_body(key, "busy")));
  fake.set_default(kQuery, baseline_answer(key));  // never a baseline value
  const Outcome outcome = run_with_key({"wyl", "update-image", "--progress", "plain",
                                        "--wait-timeout", "2s", kServiceId, kImageUrl});
  EXPECT_EQ(outcome.status, 4) << outcome.err;
  ASSERT_EQ(outcome.out_lines().size(), 2u) << outcome.out;
  EXPECT_EQ(outcome.out_lines()[0], kRegistering);
  EXPECT_TRUE(matches(outcome.out_lines()[1],
                      "等待基线值超时：已等待 \\d+ 秒，已查询 \\d+ 次；ImageId：" + kHidden +
                          "，最后的 RefValue：" + kHidden + "；镜像基线已注册，服务配置未更新"));

  const std::vector<std::string> err = outcome.err_lines();
  ASSERT_EQ(err.size(), 7u) << outcome.err;
  const std::string stamp = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ 机密容器'svc-1'：";
  EXPECT_TRUE(matches(err[0], stamp + "镜像基线已注册，ImageId：" + kHidden));
  EXPECT_TRUE(matches(err[1], stamp + "开始等待基线值，ImageId：" + kHidden));
  EXPECT_TRUE(matches(
      err[2], stamp + kQuery + " 答复 HTTP 503 " + kHidden + "，\\d\\.\\d 秒后重试（第 2/3 次）"));
  EXPECT_TRUE(matches(err[3], stamp + "RefValue：" + kHidden));
  EXPECT_TRUE(matches(err[4], stamp + "基线等待结束，已等待 \\d+ 秒，已查询 \\d+ 次"));
  EXPECT_EQ(err[5], "查看：dorv wyl describe-service svc-1");
  EXPECT_EQ(err[6], "查看：dorv wyl describe-baseline '" + kHidden + "'");
}

TEST_P(OwnWordsTest, NoAnswerKeepsTheToolsWordsAroundTheEndpoint) {
  const std::string endpoint = "https://127.0.0.1:" + std::to_string(closed_port());
  const Outcome outcome = run_with_key({"wyl", "update-image", kServiceId, kImageUrl},
                                       {"ZELMORA_ENDPOINT=" + endpoint, "ZELMORA_MAX_ATTEMPTS=1"});
  EXPECT_EQ(outcome.status, 3) << outcome.err;
  ASSERT_EQ(outcome.err_lines().size(), 1u) << outcome.err;
  const std::string line = outcome.err_lines().front();
  EXPECT_EQ(line.rfind("错误：请求 " + endpoint + " 失败：", 0), 0u) << line;
  EXPECT_TRUE(line.ends_with("；共尝试 1 次，地址来自 ZELMORA_ENDPOINT")) << line;
}

// CLI11 quotes the argument inside its own words, which a key may match.
TEST_P(OwnWordsTest, AUsageErrorHidesTheKeyInTheArgumentItQuotesAlone) {
  const Outcome outcome = run_with_key({"wyl", "update-image", kServiceId, kImageUrl, GetParam()});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "The following argument was not expected: " + kHidden +
                             "\nRun with --help for more information.\n");
}

// A digit of the counts; a short word and a long one of the lines (a short
// key is hidden only as a token of its own); a word of CLI11's messages.
constexpr const char* kOwnWords[][2] = {
    {"Digit", "1"}, {"ShortWord", "请求"}, {"LongWord", "镜像基线"}, {"CliWord", "argument"}};

INSTANTIATE_TEST_SUITE_P(Keys, OwnWordsTest,
                         testing::Values(kOwnWords[0][1], kOwnWords[1][1], kOwnWords[2][1],
                                         kOwnWords[3][1]),
                         [](const testing::TestParamInfo<std::string>& param_info) {
                           return std::string(kOwnWords[param_info.index][0]);
                         });

// A key that holds a line break is hidden whole, in a line and in a dump that
// is written in pieces, the break included.
class LineBreakKeyTest : public DorvRunTest {
 protected:
  LineBreakKeyTest() : DorvRunTest(fake_service::Options{.sk = "line\nbreak-key-0123"}) {}
};

TEST_F(LineBreakKeyTest, IsHiddenWholeInALineAndInADump) {
  json::Value config = json::parse(kSmallConfig);
  json::Object annotations;
  annotations.set("echo", echoing(fake.options().sk));
  config.as_object().set("Annotations", std::move(annotations));
  serve(json::write_compact(config));
  fake.set_default(kAdd, error_answer(400, echoing(fake.options().sk)));

  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl, {"--verbose"}));
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  ASSERT_FALSE(outcome.out_lines().empty()) << outcome.out;
  EXPECT_EQ(outcome.out_lines().back(), kRegistrationFailed + "bad key <redacted> rejected");
  for (const char* dump : {"Old service config:", "New service config:"}) {
    const std::string text = between(outcome.out, dump, "\n}");
    EXPECT_NE(text.find("\n    \"echo\": \"bad key <redacted> rejected\""), std::string::npos)
        << dump << text;
  }
}

}  // namespace
}  // namespace e2e
