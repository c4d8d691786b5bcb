// Whatever the secret key, it is hidden only inside the texts that came from
// outside: the dumps, the dry run's bodies and the report stay JSON that a
// pipeline can read, with the tool's own names and values as they are.
#include <string>
#include <string_view>
#include <vector>

#include "e2e/dorv_run.h"
#include "json/parse.h"
#include "json/write.h"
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

}  // namespace
}  // namespace e2e
