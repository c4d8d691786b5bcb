/*
 * Tests verify_signature with a table of requests. Each case starts from base_request, may change
 * it before it is signed, passes it through as_received to get what a service would record, and
 * may change that record as if it were altered on the way. The case then expects either acceptance
 * or a refusal whose reason contains a given text.
 */
#include "sim/server/verify.h"

#include <gtest/gtest.h>

#include <functional>

#include "fake_service/test_signing.h"
#include "zelmorasdkcore/signer.h"

namespace sim_server {
namespace {

using fake_service::ClientRequest;
using fake_service::signed_headers;
using fake_service::target_of;

// The query value has a space, a slash and a letter outside ASCII, so that even the unchanged
// request puts the escaping of the query to the test.
ClientRequest base_request() {
  ClientRequest request;
  request.host = "127.0.0.1:4443";
  request.query.emplace_back("ImageId", "img 1/ü");
  request.body = R"({"ServiceId":"s-1"})";
  return request;
}

// What the service records for `request`, sent as signed.
RecordedRequest as_received(const ClientRequest& request) {
  std::vector<std::pair<std::string, std::string>> headers = {{"Host", request.host}};
  for (const auto& [name, value] : signed_headers(request)) headers.emplace_back(name, value);
  // Goes through record_request, so header names are lowered and the query is decoded as for a
  // request off the wire.
  return record_request(request.method, target_of(request), headers, request.body, 1);
}

void set_header(RecordedRequest& request, const std::string& name, const std::string& value) {
  // headers is a multimap, so emplace alone would add a second value beside the old one. The name
  // must be given in lower case, as the keys are.
  request.headers.erase(name);
  request.headers.emplace(name, value);
}

void replace_in_authorization(RecordedRequest& request, const std::string& from,
                              const std::string& to) {
  std::string authorization = request.header("authorization");
  // `from` must be present: otherwise find gives npos and replace throws std::out_of_range, so a
  // case that no longer changes anything cannot pass unnoticed.
  authorization.replace(authorization.find(from), from.size(), to);
  set_header(request, "authorization", authorization);
}

// One row of the table. A change left empty is skipped, and `why` is a part of the expected
// reason, not the whole of it.
struct Case {
  const char* name;
  std::function<void(ClientRequest&)> change_before_signing = {};
  std::function<void(RecordedRequest&)> change_on_the_way = {};
  const char* why = nullptr;  // nullptr: the signature is valid
};

// Because a refused case names its reason, a request turned down by a different check than the
// intended one fails the test too.
TEST(VerifySignature, AcceptsOnlyWhatWasSignedWithTheKeyPair) {
  const fake_service::Options keys;  // the key pair a ClientRequest is signed with
  // The first three cases are accepted. The third alters a header after signing, so it holds
  // verify_signature to ignoring white space around a signed value.
  const Case cases[] = {
      {.name = "as signed"},
      {.name = "GET with an empty body",
       .change_before_signing =
           [](ClientRequest& r) {
             // Made before signing, so the signature covers the GET and the empty body and must be
             // accepted.
             r.method = "GET";
             r.body = "";
           }},
      {.name = "outer white space of a signed header",
       .change_on_the_way =
           [](RecordedRequest& r) { set_header(r, "content-type", "  application/json "); }},
      {.name = "another secret key",
       .change_before_signing = [](ClientRequest& r) { r.sk = "not-the-secret"; },
       .why = "signature does not match"},
      {.name = "another access key",
       .change_before_signing = [](ClientRequest& r) { r.ak = "AKIDOTHER"; },
       .why = "unknown access key"},
      {.name = "body changed",
       .change_on_the_way = [](RecordedRequest& r) { r.body += " "; },
       .why = "SHA-256 of the body"},
      {.name = "body and its hash changed",
       .change_on_the_way =
           [](RecordedRequest& r) {
             // The hash header fits the new body again, which gets the request past the body
             // check; the signature has to catch the change.
             r.body = "{}";
             set_header(r, "x-zelmora-content-sha256", zelmorasdkcore::sha256_hex(r.body));
           },
       .why = "signature does not match"},
      {.name = "query value changed",
       .change_on_the_way = [](RecordedRequest& r) { r.query.back().second = "img-2"; },
       .why = "signature does not match"},
      {.name = "method changed",
       .change_on_the_way = [](RecordedRequest& r) { r.method = "PUT"; },
       .why = "signature does not match"},
      {.name = "host changed",
       .change_on_the_way = [](RecordedRequest& r) { set_header(r, "host", "127.0.0.1"); },
       .why = "signature does not match"},
      {.name = "Content-Type sent twice",
       .change_on_the_way =
           [](RecordedRequest& r) { r.headers.emplace("content-type", "text/plain"); },
       .why = "signature does not match"},
      {.name = "path other than /",
       .change_on_the_way = [](RecordedRequest& r) { r.target.replace(0, 1, "/GetWylService"); },
       .why = "path"},
      {.name = "no Authorization",
       .change_on_the_way = [](RecordedRequest& r) { r.headers.erase("authorization"); },
       .why = "Authorization"},
      {.name = "another algorithm",
       .change_on_the_way =
           [](RecordedRequest& r) { replace_in_authorization(r, "ZELMORA4", "AWS4"); },
       .why = "algorithm"},
      {.name = "content-type not signed",
       .change_on_the_way =
           [](RecordedRequest& r) { replace_in_authorization(r, "content-type;", ""); },
       .why = "SignedHeaders"},
      {.name = "scope of another day",
       .change_on_the_way =
           [](RecordedRequest& r) { set_header(r, "x-zelmora-date", "20250103T000001Z"); },
       .why = "scope date"},
      {.name = "date not in UTC basic form",
       .change_on_the_way =
           [](RecordedRequest& r) { set_header(r, "x-zelmora-date", "2025-01-02T03:04Z"); },
       .why = "X-Zelmora-Date"},
  };
  for (const Case& c : cases) {
    // Names the case in each failure, as all of them share the same EXPECT lines.
    SCOPED_TRACE(c.name);
    ClientRequest client = base_request();
    // Calling an empty std::function would throw std::bad_function_call.
    if (c.change_before_signing) c.change_before_signing(client);
    RecordedRequest request = as_received(client);
    if (c.change_on_the_way) c.change_on_the_way(request);
    std::string why;
    bool valid = verify_signature(request, keys.ak, keys.sk, &why);
    if (c.why == nullptr) {
      EXPECT_TRUE(valid) << why;
    } else {
      EXPECT_FALSE(valid);
      // EXPECT rather than ASSERT lets the remaining cases run after a failure; the full reason is
      // printed with it.
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
}

}  // namespace
}  // namespace sim_server
