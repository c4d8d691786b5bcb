// What update-image prints and what it sends back to the service.
#include <gtest/gtest.h>

#include <string>

#include "e2e/dorv_run.h"
#include "support/messages.h"

namespace e2e {
namespace {

// Chinese text, a character beyond the Basic Multilingual Plane, a double and
// an integer beyond 64 bits.
const std::string kConfig =
    R"({"ServiceId":"svc-1","Name":"机密服务","PrimeContainer":{"Name":"main",)"
    R"("ImageUrl":"reg.example/app:v1","ImageDigest":"OLD","Env":[{"Key":"MODE","Value":"生产"}],)"
    R"("Ports":[]},"Service":{"Type":"ClusterIP","Ports":[{"Port":8080,"Weight":0.25}]},)"
    R"("ReplicaCount":3,"CapUnitAffinity":{},"Annotations":{"owner":"团队😀"},"Volumes":[],)"
    R"("UpdateStrategy":{"MaxSurge":1},"Revision":123456789012345678901234567890})";

std::string dump(const std::string& header, const std::string& image_url) {
  return header + "\n" + R"({
  "ServiceId": "svc-1",
  "Name": "\u673a\u5bc6\u670d\u52a1",
  "PrimeContainer": {
    "Name": "main",
    "ImageUrl": ")" +
         image_url + R"(",
    "ImageDigest": "OLD",
    "Env": [
      {
        "Key": "MODE",
        "Value": "\u751f\u4ea7"
      }
    ],
    "Ports": []
  },
  "Service": {
    "Type": "ClusterIP",
    "Ports": [
      {
        "Port": 8080,
        "Weight": 0.25
      }
    ]
  },
  "ReplicaCount": 3,
  "CapUnitAffinity": {},
  "Annotations": {
    "owner": "\u56e2\u961f\ud83d\ude00"
  },
  "Volumes": [],
  "UpdateStrategy": {
    "MaxSurge": 1
  },
  "Revision": 123456789012345678901234567890
})";
}

const std::string kSuccessOutput = kRegistering + "\n" + kRegistered + "\n" + kUpdated + "\n";

struct OutputCase {
  const char* name;
  bool verbose;
  // The whole of standard output, compared byte for byte, final newline included.
  std::string out;
};

class UpdateImageOutputTest : public DorvRunTest, public testing::WithParamInterface<OutputCase> {};

TEST_P(UpdateImageOutputTest, PrintsItsLinesAndWithVerboseTheDumpsFirst) {
  serve(kConfig);
  const OutputCase& c = GetParam();
  // Both arms spell out the vector type because a bare {} cannot be an operand of the conditional
  // operator.
  const Outcome outcome = run(update_image_args(
      kServiceId, kImageUrl,
      c.verbose ? std::vector<std::string>{"--verbose"} : std::vector<std::string>{}));
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, c.out);
  // --verbose also switches on the SDK core's debug lines on standard error.
  EXPECT_EQ(outcome.err.empty(), !c.verbose) << outcome.err;
  // The full list in order: one extra query, a repeated call or a kDelete would fail the
  // comparison.
  EXPECT_EQ(fake.actions(), (std::vector<std::string>{kGet, kAdd, kQuery, kUpdate}));
  // Stops the test here, as front() on an empty vector is undefined.
  ASSERT_FALSE(fake.requests().empty());
  EXPECT_EQ(fake.requests().front().body, R"({"ServiceId":"svc-1"})");
}

// The lambda turns each case's name into the test's suffix, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateImageOutputTest,
    testing::Values(OutputCase{.name = "Quiet", .verbose = false, .out = kSuccessOutput},
                    OutputCase{.name = "Verbose",
                               .verbose = true,
                               .out = dump("Old service config:", "reg.example/app:v1") + "\n" +
                                      dump("New service config:", kImageUrl) + "\n" +
                                      kSuccessOutput}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct BodyCase {
  const char* name;
  std::string config;
  // Compared as a string, so member order, spacing and the spelling of numbers all count.
  std::string update_body;  // exactly as the service receives it
};

class UpdateBodyTest : public DorvRunTest, public testing::WithParamInterface<BodyCase> {};

// The expected body starts with ServiceId and keeps a fixed order whatever order the configuration
// had. Members outside the eight, such as Name, Revision or Status, are dropped.
TEST_P(UpdateBodyTest, SendsTheEightMembersInOrder) {
  serve(GetParam().config);
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl));
  // Fatal, because a failed run may have recorded no update, and back() needs at least one
  // request.
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto requests = fake.requests();
  // The update has to be the last request, or the body checked next would belong to another
  // action.
  ASSERT_EQ(requests.back().action(), kUpdate);
  EXPECT_EQ(requests.back().body, GetParam().update_body);
}

// AllMembers replaces ImageUrl and ImageDigest where they stand and sends Chinese text as UTF-8,
// not as the dump's escapes. In the second case ImageDigest is appended after Memory, and the
// three absent members are sent as null. ReplicaCount 18446744073709551616 is 2^64, one more than
// an unsigned 64-bit integer holds, so it passes only if its digits survive unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateBodyTest,
    testing::Values(
        BodyCase{.name = "AllMembers",
                 .config = kConfig,
                 .update_body =
                     R"({"ServiceId":"svc-1","PrimeContainer":{"Name":"main",)"
                     R"("ImageUrl":"reg.example/app:v2","ImageDigest":")" +
                     kBaselineValue +
                     R"(","Env":[{"Key":"MODE","Value":"生产"}],"Ports":[]},)"
                     R"("Service":{"Type":"ClusterIP","Ports":[{"Port":8080,"Weight":0.25}]},)"
                     R"("ReplicaCount":3,"CapUnitAffinity":{},"Annotations":{"owner":"团队😀"},)"
                     R"("Volumes":[],"UpdateStrategy":{"MaxSurge":1}})"},
        // Members out of order, extra ones, no optional ones, no ImageDigest yet.
        BodyCase{.name = "OtherOrderExtrasAndAbsentMembers",
                 .config =
                     R"({"CapUnitAffinity":{"Zones":["a","b"]},"Extra":true,)"
                     R"("ReplicaCount":18446744073709551616,"PrimeContainer":{"ImageUrl":"old:v1",)"
                     R"("Cpu":0.1,"Memory":-99999999999999999999},"Status":"Running",)"
                     R"("Service":{"Ratio":-1234.5678,"Nothing":null}})",
                 .update_body =
                     R"({"ServiceId":"svc-1","PrimeContainer":{"ImageUrl":"reg.example/app:v2",)"
                     R"("Cpu":0.1,"Memory":-99999999999999999999,"ImageDigest":")" +
                     kBaselineValue +
                     R"("},"Service":{"Ratio":-1234.5678,"Nothing":null},)"
                     R"("ReplicaCount":18446744073709551616,"CapUnitAffinity":{"Zones":["a","b"]},)"
                     R"("Annotations":null,"Volumes":null,"UpdateStrategy":null})"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace e2e
