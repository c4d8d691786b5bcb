#include "zelmorasdkcore/request_mapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zelmorasdkcore/errors.h"

namespace zelmorasdkcore {
namespace {

using testing::HasSubstr;
using Pairs = std::vector<std::pair<std::string, std::string>>;

const std::string kPath = "/GetWylService/2024-12-24/dorv/post/application_json/";

TEST(MapRequest, BuildsUrlQueryAndScope) {
  struct Case {
    std::string resource_path;
    std::string region;
    std::optional<Endpoint> endpoint;
    Pairs query_params;
    std::string url, host, service;
  };
  for (const Case& c : std::vector<Case>{
           {kPath,
            "cn-north-1",
            std::nullopt,
            {},
            "https://dorv.cn-north-1.zelmoraapi.com/?Action=GetWylService&Version=2024-12-24",
            "dorv.cn-north-1.zelmoraapi.com",
            "dorv"},
           // The call's pairs follow in their order, encoded.
           {"/GetTovMyBaseline/2024-12-24/my-svc/post/application_json/",
            "r1",
            std::nullopt,
            {{"ImageId", "img 1/2"}, {"A", "\xC3\xA9~"}},
            "https://my-svc.r1.zelmoraapi.com/"
            "?Action=GetTovMyBaseline&Version=2024-12-24&ImageId=img%201%2F2&A=%C3%A9~",
            "my-svc.r1.zelmoraapi.com",
            "my-svc"},
           // The endpoint replaces the host; the scope keeps service and region.
           {kPath,
            "r1",
            Endpoint{"https", "127.0.0.1:8443"},
            {},
            "https://127.0.0.1:8443/?Action=GetWylService&Version=2024-12-24",
            "127.0.0.1:8443",
            "dorv"},
       }) {
    SCOPED_TRACE(c.url);
    MappedRequest request = map_request(c.resource_path, c.region, c.endpoint, c.query_params);
    EXPECT_EQ(request.url(), c.url);
    EXPECT_EQ(request.endpoint.authority, c.host);
    EXPECT_EQ(request.service, c.service);
    EXPECT_EQ(request.region, c.region);
    EXPECT_EQ(request.query.front().first, "Action");
    EXPECT_EQ(request.query.size(), 2 + c.query_params.size());
  }
}

TEST(MapRequest, RefusesWhatCannotBeSignedOrSent) {
  struct Case {
    std::string resource_path, region, message;
  };
  const std::string too_long(64, 'a');
  for (const Case& c : std::vector<Case>{
           {"/GetWylService/2024-12-24/a.b/post/application_json/", "r1", "中的服务名 'a.b'"},
           {"/GetWylService/2024-12-24/-dorv/post/application_json/", "r1", "中的服务名"},
           {"/GetWylService/2024-12-24/" + too_long + "/post/application_json/", "r1",
            "中的服务名"},
           {kPath, "", "区域 ''"},
           {kPath, "cn/north", "区域 'cn/north'"},
           {kPath, "cn north", "区域"},
           {kPath, "r1-", "区域"},
           {kPath, "r\n1", "区域 'r\\x0A1'"},  // one line, whatever the value
           {"/GetWylService/2024-12-24/dorv/post/", "r1", "资源路径"},
           {"/GetWylService/2024-12-24/dorv/post/application_json/x/", "r1", "资源路径"},
           {"/GetWylService/2024-12-24/dorv/post/application_json", "r1", "资源路径"},
           {"/GetWylService//dorv/post/application_json/", "r1", "资源路径"},
           {"", "r1", "资源路径"},
       }) {
    SCOPED_TRACE(c.resource_path + " " + c.region);
    try {
      map_request(c.resource_path, c.region, Endpoint{"https", "127.0.0.1"}, {});
      ADD_FAILURE() << "accepted";
    } catch (const ConfigurationError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
  // A label of 63 characters is still one.
  EXPECT_NO_THROW(map_request(kPath, std::string(63, 'r'), std::nullopt, {}));
}

TEST(ParseEndpoint, AcceptsSchemeHostAndPortOnly) {
  struct Case {
    std::string text, base_url;
  };
  for (const Case& c : std::vector<Case>{
           {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
           {"https://127.0.0.1:8443/", "https://127.0.0.1:8443"},
           {"http://localhost:80", "http://localhost"},  // Host leaves out a default port
           {"https://api.example.com:443", "https://api.example.com"},
           {"https://api.example.com", "https://api.example.com"},
           {"https://[::1]:9000", "https://[::1]:9000"},
       }) {
    EXPECT_EQ(parse_endpoint(c.text).base_url(), c.base_url) << c.text;
  }
  for (const std::string& text : std::vector<std::string>{
           "127.0.0.1:8443", "ftp://127.0.0.1", "https://", "https://host:", "https://host:0",
           "https://host:65536", "https://host:80x", "https://host/path", "https://host//",
           "https://host?x=1", "https://user@host", "https://ho st", "https://host..com",
           "https://[::1", "https://[zz]", "HTTPS://host"}) {
    try {
      parse_endpoint(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const ConfigurationError& e) {
      EXPECT_THAT(e.what(), HasSubstr("ZELMORA_ENDPOINT")) << text;
    }
  }
}

}  // namespace
}  // namespace zelmorasdkcore
