#include "zelmorasdkcore/request_mapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zelmorasdkcore/errors.h"

namespace zelmorasdkcore {
namespace {

using testing::HasSubstr;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The first three segments become the Action, the Version and the service. The refusal table below
// varies this shape: a segment missing, one too many, an empty one, or no slash at the end.
const std::string kPath = "/GetWylService/2024-12-24/dorv/post/application_json/";

TEST(MapRequest, BuildsUrlQueryAndScope) {
  struct Case {
    std::string resource_path;
    std::string region;
    // With nullopt the host is built from service and region: dorv and cn-north-1 give
    // dorv.cn-north-1.zelmoraapi.com.
    std::optional<Endpoint> endpoint;
    // Given unencoded. In the URL the space and slash of "img 1/2" become %20 and %2F, the two
    // bytes of the accented letter become %C3%A9, and the tilde stays as it is.
    Pairs query_params;
    std::string url;
    // Compared with the endpoint's authority, so it includes a port when the endpoint has one.
    std::string host;
    std::string service;
  };
  const Case cases[] = {
      {.resource_path = kPath,
       .region = "cn-north-1",
       .endpoint = std::nullopt,
       .query_params = {},
       .url = "https://dorv.cn-north-1.zelmoraapi.com/?Action=GetWylService&Version=2024-12-24",
       .host = "dorv.cn-north-1.zelmoraapi.com",
       .service = "dorv"},
      // The call's pairs follow in their order, encoded.
      {.resource_path = "/GetTovMyBaseline/2024-12-24/my-svc/post/application_json/",
       .region = "r1",
       .endpoint = std::nullopt,
       .query_params = {{"ImageId", "img 1/2"}, {"A", "\xC3\xA9~"}},
       .url = "https://my-svc.r1.zelmoraapi.com/"
              "?Action=GetTovMyBaseline&Version=2024-12-24&ImageId=img%201%2F2&A=%C3%A9~",
       .host = "my-svc.r1.zelmoraapi.com",
       .service = "my-svc"},
      // The endpoint replaces the host; the scope keeps service and region.
      {.resource_path = kPath,
       .region = "r1",
       .endpoint = Endpoint{"https", "127.0.0.1:8443"},
       .query_params = {},
       .url = "https://127.0.0.1:8443/?Action=GetWylService&Version=2024-12-24",
       .host = "127.0.0.1:8443",
       .service = "dorv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    MappedRequest request = map_request(c.resource_path, c.region, c.endpoint, c.query_params);
    EXPECT_EQ(request.url(), c.url);
    EXPECT_EQ(request.endpoint.authority, c.host);
    EXPECT_EQ(request.service, c.service);
    EXPECT_EQ(request.region, c.region);
    // Action has to lead the query, ahead of the call's own pairs.
    EXPECT_EQ(request.query.front().first, "Action");
    // The 2 stands for Action and Version, which the mapping adds; the row with two pairs of its
    // own must come to 4.
    EXPECT_EQ(request.query.size(), 2 + c.query_params.size());
  }
}

// The rows break one part at a time: first the service name, then the region, then the shape of
// the path.
TEST(MapRequest, RefusesWhatCannotBeSignedOrSent) {
  struct Case {
    std::string resource_path;
    std::string region;
    std::string message;  // a part of the refusal
  };
  // One character more than the 63 a host label may have; the last check of this test takes a
  // region of exactly 63.
  const std::string too_long(64, 'a');
  const Case cases[] = {
      {.resource_path = "/GetWylService/2024-12-24/a.b/post/application_json/",
       .region = "r1",
       .message = "中的服务名 'a.b'"},
      {.resource_path = "/GetWylService/2024-12-24/-dorv/post/application_json/",
       .region = "r1",
       .message = "中的服务名"},
      {.resource_path = "/GetWylService/2024-12-24/" + too_long + "/post/application_json/",
       .region = "r1",
       .message = "中的服务名"},
      {.resource_path = kPath, .region = "", .message = "区域 ''"},
      {.resource_path = kPath, .region = "cn/north", .message = "区域 'cn/north'"},
      {.resource_path = kPath, .region = "cn north", .message = "区域"},
      {.resource_path = kPath, .region = "r1-", .message = "区域"},
      // one line, whatever the value
      {.resource_path = kPath, .region = "r\n1", .message = "区域 'r\\x0A1'"},
      {.resource_path = "/GetWylService/2024-12-24/dorv/post/",
       .region = "r1",
       .message = "资源路径"},
      {.resource_path = "/GetWylService/2024-12-24/dorv/post/application_json/x/",
       .region = "r1",
       .message = "资源路径"},
      {.resource_path = "/GetWylService/2024-12-24/dorv/post/application_json",
       .region = "r1",
       .message = "资源路径"},
      {.resource_path = "/GetWylService//dorv/post/application_json/",
       .region = "r1",
       .message = "资源路径"},
      {.resource_path = "", .region = "r1", .message = "资源路径"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource_path + " " + c.region);
    try {
      // An endpoint is given for each row, so service and region must be refused even when they do
      // not form the host.
      map_request(c.resource_path, c.region, Endpoint{"https", "127.0.0.1"}, {});
      ADD_FAILURE() << "accepted";
    } catch (const ConfigurationError& e) {
      // Only a part is compared, so the wording around it may change; a quoted value in that part
      // must still appear, with a line break written as \x0A.
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
  // A label of 63 characters is still one.
  EXPECT_NO_THROW(map_request(kPath, std::string(63, 'r'), std::nullopt, {}));
}

}  // namespace
}  // namespace zelmorasdkcore
