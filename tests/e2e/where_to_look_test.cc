// A failure with no answer names the setting to look at: where the address
// came from, and where the trusted certificates came from. Each is the one
// line on standard error. What came instead of the service's JSON is a
// workflow test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/dorv_run.h"
#include "json/parse.h"
#include "json/write.h"

namespace e2e {
namespace {

class WhereToLookTest : public DorvRunTest {};

TEST_F(WhereToLookTest, NoConnectionSaysTheEndpointCameFromTheVariable) {
  const std::string endpoint = "https://127.0.0.1:" + std::to_string(closed_port());
  const Outcome outcome =
      run(update_image_args(kServiceId, kImageUrl), {"ZELMORA_ENDPOINT=" + endpoint});
  ASSERT_EQ(outcome.err_lines().size(), 1u) << outcome.err;
  const std::string line = outcome.err_lines().front();
  EXPECT_EQ(line.rfind("错误：请求 " + endpoint + " 失败：Couldn't connect to server", 0), 0u)
      << line;
  const std::string tail = "；共尝试 3 次，地址来自 ZELMORA_ENDPOINT";
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  EXPECT_EQ(outcome.status, 3);
}

// A name that does not resolve is not tried again, and the report says so
// apart from a refused port. The .invalid domain never resolves, and its
// lookup does not leave this machine.
TEST_F(WhereToLookTest, AnUnknownHostIsNamedOnceAndNotTriedAgain) {
  const std::string endpoint = "https://unknown.invalid";
  std::vector<std::string> args = update_image_args(kServiceId, kImageUrl);
  args.insert(std::find(args.begin(), args.end(), "update-image") + 1, {"--output", "json"});
  const Outcome outcome = run(args, {"ZELMORA_ENDPOINT=" + endpoint});
  EXPECT_EQ(outcome.status, 3);
  ASSERT_EQ(outcome.err_lines().size(), 1u) << outcome.err;
  EXPECT_EQ(
      outcome.err_lines().front(),
      "错误：请求 " + endpoint +
          " 失败：Couldn't resolve host name (Could not resolve host: unknown.invalid)；共尝试 "
          "1 次，地址来自 ZELMORA_ENDPOINT");
  const json::Value report = json::parse(outcome.out);
  EXPECT_EQ(json::write_compact(*report.as_object().find("Error")),
            R"({"Action":"GetWylService","HttpStatus":null,"Code":"unknown-host",)"
            R"("RequestId":null,"Retryable":false,"Attempts":1})");
}

// The cloud's own host, reached through a proxy that is not there: no name
// lookup and no connection leave this machine.
TEST_F(WhereToLookTest, NoConnectionSaysTheEndpointIsTheCloudsOfTheRegion) {
  const std::string proxy = "127.0.0.1:" + std::to_string(closed_port());
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl, {"--region", "cn-shanghai"}),
                              {"ZELMORA_ENDPOINT=", "https_proxy=http://" + proxy});
  ASSERT_EQ(outcome.err_lines().size(), 1u) << outcome.err;
  const std::string line = outcome.err_lines().front();
  EXPECT_EQ(
      line.rfind("错误：请求 https://dorv.cn-shanghai.zelmoraapi.com 失败：无法连接代理服务器 " +
                     proxy + "：",
                 0),
      0u)
      << line;
  const std::string tail =
      "；共尝试 3 次，地址是地区 cn-shanghai 的云端主机（未设置 ZELMORA_ENDPOINT）";
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  EXPECT_EQ(outcome.status, 3);
}

TEST_F(WhereToLookTest, AnUntrustedCertificateSaysWhereTrustCameFrom) {
  // The system's store does not know the fake's own authority.
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl), {"ZELMORA_CA_BUNDLE="});
  ASSERT_EQ(outcome.err_lines().size(), 1u) << outcome.err;
  const std::string line = outcome.err_lines().front();
  EXPECT_EQ(line.rfind("错误：请求 " + fake.endpoint() + " 失败：SSL peer certificate", 0), 0u)
      << line;
  const std::string tail = "；所信任的证书来自系统的证书库（未设置 ZELMORA_CA_BUNDLE）";
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  EXPECT_EQ(outcome.status, 3);
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace e2e
