// What each line of the binary holds, exactly: identifiers the service sends,
// without the secrets a service echoes. Its messages of every kind are a
// workflow test.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/dorv_run.h"
#include "json/value.h"
#include "json/write.h"
#include "support/messages.h"
#include "support/service_data.h"

namespace e2e {
namespace {

using fake_service::Answer;

// --- A service that echoes the request: neither the secret key nor the
// signature reaches a line, on either stream (run() checks both).

struct EchoCase {
  const char* name;
  std::string action;                                  // answers with the echo
  std::vector<std::pair<std::string, Answer>> before;  // scripted answers before it
  int status;
};

class EchoTest : public DorvRunTest, public testing::WithParamInterface<EchoCase> {};

TEST_P(EchoTest, NeitherTheSecretKeyNorTheSignatureIsShown) {
  const EchoCase& c = GetParam();
  serve(kSmallConfig);
  for (const auto& [action, before] : c.before) fake.script(action, before);
  Answer echo = error_answer(400, "bad request: key " + fake.options().sk + ", signed {signature}");
  echo.echo_signature = true;
  fake.set_default(c.action, echo);
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--verbose"}}) {
    const Outcome outcome = run(update_image_args(kServiceId, kImageUrl, extra));
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE((outcome.out + outcome.err).find("bad request: key <redacted>, signed <redacted>"),
              std::string::npos)
        << outcome.out << outcome.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, EchoTest,
                         testing::Values(EchoCase{"Fetch", kGet, {}, 3},
                                         EchoCase{"Registration", kAdd, {}, 1},
                                         EchoCase{"Query", kQuery, {}, 1},
                                         EchoCase{"Update", kUpdate, {}, 3}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A successful answer may echo the request too: the dumps and the bodies of a
// dry run show the fetched configuration, and never its signature.
TEST_F(DorvRunTest, ASignatureEchoedInTheConfigurationIsNotShown) {
  serve(kSmallConfig);
  Answer fetched =
      ok(R"({"PrimeContainer":{"Note":"signed {signature}"},"Service":{},"ReplicaCount":1,)"
         R"("CapUnitAffinity":{}})");
  fetched.echo_signature = true;
  fake.set_default(kGet, fetched);
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--verbose"}, std::vector<std::string>{}}) {
    std::vector<std::string> args = update_image_args(kServiceId, kImageUrl, extra);
    if (extra.empty()) args.insert(args.end() - 2, {"--dry-run", "--output", "json"});
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE((outcome.out + outcome.err).find("signed <redacted>"), std::string::npos)
        << outcome.out << outcome.err;
  }
}

// --- A secret key that each writer writes differently (quotes, backslashes,
// control characters, Chinese text), echoed by the service on every road
// out: run() finds it in no output in any of its forms, and each road shows
// <redacted> where the key stood.

struct HostileKeyCase {
  const char* name;
  std::string sk;
};

class HostileKeyTest : public DorvRunTest, public testing::WithParamInterface<HostileKeyCase> {
 protected:
  HostileKeyTest() : DorvRunTest(fake_service::Options{.sk = GetParam().sk}) {}
};

TEST_P(HostileKeyTest, ShowsOnNoRoadInAnyForm) {
  const std::string& sk = fake.options().sk;
  const std::string& ak = fake.options().ak;
  // Echoed in the configuration as a service may write it, UTF-8 and ASCII
  // with \u escapes, and as a member's name.
  const std::string config = R"({"PrimeContainer":{"ImageUrl":"reg.example/app:v1","Note":)" +
                             json::write_compact(sk) + R"(,"Ascii":)" + json::write_indented(sk) +
                             "," + json::write_compact(sk) +
                             R"(:true},"Service":{},"ReplicaCount":1,"CapUnitAffinity":{}})";
  const auto with_options = [this](std::vector<std::string> options,
                                   std::vector<std::string> global = {}) {
    std::vector<std::string> args = update_image_args(kServiceId, kImageUrl, std::move(global));
    args.insert(args.end() - 2, options.begin(), options.end());
    return args;
  };
  const Answer echo = error_answer(403, "bad key " + sk);
  struct Road {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, Answer>> answers = {};  // before the defaults
    int status;
    std::vector<std::string> shown;  // each somewhere in the output
  };
  const Road roads[] = {
      {.name = "lines, dumps and debug output",
       .args = update_image_args(kServiceId, kImageUrl, {"--verbose"}),
       .answers = {{kAdd, echo}},
       .status = 1,
       .shown = {kRegistrationFailed + "bad key <redacted>", R"("Note": "<redacted>",)",
                 R"("Ascii": "<redacted>")", R"("Note":"<redacted>","Ascii":"<redacted>")",
                 R"("Message":"bad key <redacted>")"}},
      {.name = "dry run",
       .args = with_options({"--dry-run"}),
       .status = 0,
       .shown = {R"("Note":"<redacted>","Ascii":"<redacted>")"}},
      {.name = "report of a dry run",
       .args = with_options({"--dry-run", "--output", "json"}),
       .status = 0,
       .shown = {R"("Note":"<redacted>","Ascii":"<redacted>","<redacted>":true)"}},
      {.name = "failure line and its report",
       .args = with_options({"--output", "json"}),
       .answers = {{kGet, echo}},
       .status = 3,
       .shown = {"错误：GetWylService 失败：HTTP 403 TestError：bad key <redacted> (",
                 R"("Message":"GetWylService 失败：HTTP 403 TestError：bad key <redacted> ()"}},
      {.name = "usage hint",
       .args = {"--ak", ak, "wyl", "update-image", kServiceId, kImageUrl, "--sk", sk},
       .status = 2,
       .shown = {"--sk <redacted>"}},
      {.name = "usage error quoting the key",
       .args = {"--ak", ak, "--sk", sk, "wyl", "update-image", kServiceId, kImageUrl, sk},
       .status = 2,
       .shown = {"<redacted>"}},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    fake.clear();
    serve(config);
    for (const auto& [action, answer] : road.answers) fake.script(action, answer);
    const Outcome outcome = run(road.args);
    EXPECT_EQ(outcome.status, road.status) << outcome.err;
    for (const std::string& shown : road.shown) {
      EXPECT_NE((outcome.out + outcome.err).find(shown), std::string::npos)
          << shown << " in:\n"
          << outcome.out << outcome.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HostileKeyTest,
    testing::Values(HostileKeyCase{"QuoteBackslashTabChinese", "pa\"ss\\word-密钥-1234\t-end"},
                    HostileKeyCase{"Chinese", "password-密钥-1234"},
                    HostileKeyCase{"DeleteAndC1", "key\x7f-密-\u0085-12345678"},
                    // Its compact JSON escape, then the line's: a form of its
                    // own, which only the hiding of each string finds.
                    HostileKeyCase{"QuoteDeleteAndC1", "pa\"ss\x7f-密钥-\u0085-1234"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- An access key ID that is not header-safe is refused before any request,
// naming the option or the variable it came from.

struct AccessKeyCase {
  const char* name;
  std::string ak;
  std::string shown;  // as the line quotes it
};

class AccessKeyTest : public DorvRunTest, public testing::WithParamInterface<AccessKeyCase> {};

TEST_P(AccessKeyTest, IsRefusedBeforeAnyRequest) {
  const AccessKeyCase& c = GetParam();
  serve(kSmallConfig);
  const std::string rule = "' 只能由可打印的 ASCII 字符组成，不能含空格\n";
  std::vector<std::string> args = update_image_args(kServiceId, kImageUrl);
  args[1] = c.ak;
  Outcome outcome = run(args);
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.err, "错误：配置无法使用：--ak '" + c.shown + rule);

  args.erase(args.begin(), args.begin() + 2);
  outcome = run(args, {"ZELMORA_ACCESS_KEY_ID=" + c.ak});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.err, "错误：配置无法使用：ZELMORA_ACCESS_KEY_ID '" + c.shown + rule);
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(fake.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, AccessKeyTest,
                         testing::Values(AccessKeyCase{"CR", "AKIDFAKE\r", "AKIDFAKE\\x0D"},
                                         AccessKeyCase{"LF", "AKIDFAKE\nX-Injected: yes",
                                                       "AKIDFAKE\\x0AX-Injected: yes"},
                                         AccessKeyCase{"Space", "AKID FAKE", "AKID FAKE"},
                                         AccessKeyCase{"Chinese", "密钥AKID", "密钥AKID"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- A proxy that cannot be reached is named, after the endpoint.

struct ProxyCase {
  const char* name;
  std::string proxy;   // https_proxy, "" for none; {closed} stands for a closed port
  std::string reason;  // after "失败：" (its start)
};

std::string with_port(std::string text, int port) {
  const std::size_t at = text.find("{closed}");
  return at == std::string::npos ? text : text.replace(at, 8, std::to_string(port));
}

class ProxyTest : public DorvRunTest, public testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxyTest, TheLineNamesWhatCouldNotBeReached) {
  const ProxyCase& c = GetParam();
  serve(kSmallConfig);
  const int port = closed_port();
  std::vector<std::string> environment = {"ZELMORA_MAX_ATTEMPTS=1"};
  if (!c.proxy.empty()) environment.push_back("https_proxy=" + with_port(c.proxy, port));
  std::string endpoint = fake.endpoint();
  if (c.proxy.empty()) {
    endpoint = "https://127.0.0.1:" + std::to_string(port);
    environment.push_back("ZELMORA_ENDPOINT=" + endpoint);
  }
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl), environment);
  EXPECT_EQ(outcome.status, 3);
  const std::string lead = "错误：请求 " + endpoint + " 失败：";
  EXPECT_EQ(outcome.err.rfind(lead + with_port(c.reason, port), 0), 0u) << outcome.err;
  EXPECT_TRUE(fake.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ProxyTest,
    testing::Values(
        ProxyCase{"Unreachable", "http://127.0.0.1:{closed}",
                  "无法连接代理服务器 127.0.0.1:{closed}：Couldn't connect to server"},
        ProxyCase{"UnknownName", "http://no-such-proxy.invalid:3128",
                  "无法解析代理服务器的主机名：Couldn't resolve proxy name (Could not resolve "
                  "proxy: no-such-proxy.invalid)"},
        // Without a proxy the endpoint itself is what failed.
        ProxyCase{"None", "", "Couldn't connect to server"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace e2e
