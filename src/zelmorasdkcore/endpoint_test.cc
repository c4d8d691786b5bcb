/*
 * Runs parse_endpoint over tables of texts. Accepted ones are compared by base_url() or just must
 * not throw; refused ones go through refusal_of(), which checks that the error names the variable.
 * SCOPED_TRACE adds the current text to a failure's output.
 */
#include "zelmorasdkcore/endpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelmorasdkcore/errors.h"

namespace zelmorasdkcore {
namespace {

using testing::HasSubstr;

// The message of the refusal, which names the variable; "" when accepted.
std::string refusal_of(const std::string& text) {
  try {
    parse_endpoint(text);
    // Marks the test failed without ending it, so the caller's remaining texts still run.
    ADD_FAILURE() << "accepted";
  } catch (const ConfigurationError& e) {
    EXPECT_THAT(e.what(), HasSubstr("ZELMORA_ENDPOINT"));
    return e.what();
  }
  return "";
}

TEST(ParseEndpoint, AcceptsSchemeHostAndPortOnly) {
  struct Case {
    std::string text, base_url;
  };
  const Case cases[] = {
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
      {"https://127.0.0.1:8443/", "https://127.0.0.1:8443"},
      {"http://localhost:80", "http://localhost"},  // Host leaves out a default port
      {"https://api.example.com:443", "https://api.example.com"},
      {"https://api.example.com", "https://api.example.com"},
      {"https://[::1]:9000", "https://[::1]:9000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_endpoint(c.text).base_url(), c.base_url);
  }
  for (const std::string& text : std::vector<std::string>{
           "127.0.0.1:8443", "ftp://127.0.0.1", "https://", "https://host:", "https://host:0",
           "https://host:65536", "https://host:80x", "https://host/path", "https://host//",
           "https://host?x=1", "https://user@host", "https://ho st", "https://host..com",
           "https://[::1", "https://[zz]", "HTTPS://host"}) {
    SCOPED_TRACE(text);
    refusal_of(text);
  }
}

// Plain HTTP would carry the configuration and a signature in the clear: only
// to a host of this machine.
TEST(ParseEndpoint, TakesPlainHttpForLoopbackHostsOnly) {
  for (const std::string& text : std::vector<std::string>{
           "http://127.0.0.1:8080", "http://127.255.0.9", "http://LocalHost:8080",
           "http://[::1]:80", "http://[0:0:0:0:0:0:0:1]", "http://[::ffff:127.0.0.1]"}) {
    SCOPED_TRACE(text);
    EXPECT_NO_THROW(parse_endpoint(text));
  }
  for (const std::string& text : std::vector<std::string>{
           "http://192.0.2.1", "http://128.0.0.1", "http://127.1", "http://127.0.0.1.example.com",
           "http://localhost.example.com", "http://[::2]", "http://[::ffff:192.0.2.1]",
           "http://example.invalid:8080"}) {
    SCOPED_TRACE(text);
    EXPECT_THAT(refusal_of(text), HasSubstr("https://"));
  }
  EXPECT_EQ(parse_endpoint("https://192.0.2.1").base_url(), "https://192.0.2.1");
}

}  // namespace
}  // namespace zelmorasdkcore
