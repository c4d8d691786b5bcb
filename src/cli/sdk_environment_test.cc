/*
 * Checks both uses of the environment settings: values read into a configuration, and hints worded
 * from a configuration after a failure. The reading tests pass a hand-built map, so the outcome
 * does not hang on the machine's own variables. The hint tests build their errors directly and
 * compare whole sentences, so no request is sent and a changed wording fails here.
 */
#include "cli/sdk_environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "zelmorasdkcore/configuration.h"
#include "zelmorasdkcore/errors.h"

namespace dorv {
namespace {

using test_support::ScopedEnv;
using testing::HasSubstr;

// Unset and empty variables leave every default as it is.
TEST(SdkEnvironment, UnsetOrEmptyKeepsTheDefaults) {
  // The first round leaves the map empty, the second stores all three names with empty values;
  // both must end in the same configuration.
  for (const std::optional<std::string>& value : {std::optional<std::string>(), {""}}) {
    EnvironmentValues environment;
    for (const char* name : {"ZELMORA_ENDPOINT", "ZELMORA_MAX_ATTEMPTS", "ZELMORA_CA_BUNDLE"}) {
      if (value) environment.emplace(name, *value);
    }
    zelmorasdkcore::Configuration configuration;
    read_sdk_environment(environment, configuration);
    EXPECT_FALSE(configuration.endpoint.has_value());
    EXPECT_EQ(configuration.retry.max_attempts, 3);
    EXPECT_EQ(configuration.ca_bundle, "");
  }
}

// The values handed on, not the process environment's.
TEST(SdkEnvironment, ReadsTheEndpointAndTheAttemptBound) {
  // These two values would be refused if they were read, so a lookup in the process environment
  // would throw here.
  ScopedEnv env("ZELMORA_ENDPOINT", "ftp://not-read");
  env.set("ZELMORA_MAX_ATTEMPTS", "not read");
  const EnvironmentValues environment = {{"ZELMORA_ENDPOINT", "http://127.0.0.1:8080/"},
                                         {"ZELMORA_MAX_ATTEMPTS", "07"}};
  zelmorasdkcore::Configuration configuration;
  read_sdk_environment(environment, configuration);
  ASSERT_TRUE(configuration.endpoint.has_value());
  EXPECT_EQ(configuration.endpoint->base_url(), "http://127.0.0.1:8080");
  // A leading zero is accepted: 07 counts as 7.
  EXPECT_EQ(configuration.retry.max_attempts, 7);
}

// Each value goes alone into a fresh configuration, so one case cannot affect the next.
TEST(SdkEnvironment, UnusableValuesAreRefusedNamingTheVariable) {
  struct Case {
    std::string variable, value;
  };
  // Refused in turn for the scheme, the path after the port, a count of zero, a word for a number,
  // a missing file and a directory.
  const Case cases[] = {
      {"ZELMORA_ENDPOINT", "ftp://127.0.0.1"},
      {"ZELMORA_ENDPOINT", "https://127.0.0.1:1/path"},
      {"ZELMORA_MAX_ATTEMPTS", "0"},
      {"ZELMORA_MAX_ATTEMPTS", "eleven"},
      {"ZELMORA_CA_BUNDLE", "/nonexistent/ca.pem"},
      {"ZELMORA_CA_BUNDLE", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable + "=" + c.value);
    zelmorasdkcore::Configuration configuration;
    try {
      read_sdk_environment({{c.variable, c.value}}, configuration);
      // The variable's name is checked only in the handler, so without this line an accepted value
      // would pass unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const zelmorasdkcore::ConfigurationError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.variable));
    }
  }
}

// A failure names the setting a user would change, and only where it can be the cause.
TEST(SdkEnvironment, NoAnswerNamesWhereToLook) {
  using zelmorasdkcore::TransportCause;
  // cloud keeps every default and local sets both the endpoint and the bundle, so each side of
  // both conditionals is reached.
  zelmorasdkcore::Configuration cloud;
  zelmorasdkcore::Configuration local;
  local.endpoint = zelmorasdkcore::parse_endpoint("https://127.0.0.1:8443");
  // Stored directly, without the check that reading the variable makes, so the file need not
  // exist.
  local.ca_bundle = "/tmp/ca.pem";
  struct Case {
    TransportCause cause;
    const zelmorasdkcore::Configuration& configuration;
    std::string hint;
  };
  const Case cases[] = {
      {.cause = TransportCause::no_connection,
       .configuration = local,
       .hint = "共尝试 3 次，地址来自 ZELMORA_ENDPOINT"},
      {.cause = TransportCause::unknown_host,
       .configuration = local,
       .hint = "共尝试 3 次，地址来自 ZELMORA_ENDPOINT"},
      {.cause = TransportCause::timeout,
       .configuration = cloud,
       .hint = "共尝试 3 次，地址是地区 cn-shanghai 的云端主机（未设置 ZELMORA_ENDPOINT）"},
      {.cause = TransportCause::tls,
       .configuration = local,
       .hint = "所信任的证书来自 ZELMORA_CA_BUNDLE（/tmp/ca.pem）"},
      {.cause = TransportCause::tls,
       .configuration = cloud,
       .hint = "所信任的证书来自系统的证书库（未设置 ZELMORA_CA_BUNDLE）"},
      {.cause = TransportCause::network, .configuration = local, .hint = ""},  // connection lost
      {.cause = TransportCause::too_large, .configuration = local, .hint = ""},
      {.cause = TransportCause::interrupted, .configuration = cloud, .hint = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cause));
    zelmorasdkcore::TransportError error("https://127.0.0.1:8443", c.cause, "reason");
    error.attempts = 3;
    EXPECT_EQ(where_to_look(error, c.configuration, "cn-shanghai", zelmorasdkcore::Secrets()),
              c.hint);
  }
}

// The region and the bundle's path are the user's text: a secret key in
// them does not show.
TEST(SdkEnvironment, WhereToLookHidesTheSecretsInTheSettings) {
  using zelmorasdkcore::TransportCause;
  zelmorasdkcore::Secrets secrets;
  secrets.add("Sk0123456789SECRET");
  zelmorasdkcore::Configuration bundled;
  // Only the secret's part of the path is replaced; the rest stays to lead the user to the file.
  bundled.ca_bundle = "/tmp/Sk0123456789SECRET/ca.pem";
  zelmorasdkcore::TransportError timeout("https://127.0.0.1:8443", TransportCause::timeout, "x");
  timeout.attempts = 1;
  // A default configuration has no endpoint, which is what brings the region into the hint.
  EXPECT_EQ(where_to_look(timeout, zelmorasdkcore::Configuration(), "Sk0123456789SECRET", secrets),
            "共尝试 1 次，地址是地区 <redacted> 的云端主机（未设置 ZELMORA_ENDPOINT）");
  const zelmorasdkcore::TransportError tls("https://127.0.0.1:8443", TransportCause::tls, "x");
  EXPECT_EQ(where_to_look(tls, bundled, "cn-shanghai", secrets),
            "所信任的证书来自 ZELMORA_CA_BUNDLE（/tmp/<redacted>/ca.pem）");
}

}  // namespace
}  // namespace dorv
