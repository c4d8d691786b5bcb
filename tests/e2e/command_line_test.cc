// The command line and how a run ends: options, usage errors, the signing
// scope, and the one-line diagnostics of failures.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/dorv_run.h"
#include "support/messages.h"

namespace e2e {
namespace {

// The configuration the fake holds for the tests below that call serve. Its stored image, old:v1,
// differs from the one the usage cases pass, app:v2.
const std::string kConfig =
    R"({"PrimeContainer":{"ImageUrl":"old:v1"},"Service":{},"ReplicaCount":1,)"
    R"("CapUnitAffinity":{}})";

// One way to set the signing scope and the scope expected from it. The optionals and
// global_options are what the run is given; region and service are what must then appear in each
// signature.
struct ScopeCase {
  const char* name;
  // An empty string is a case of its own: it puts "DORV_SERVICE=" in the environment, where
  // nullopt adds no entry.
  std::optional<std::string> dorv_service;  // nullopt: unset
  // These go before the wyl group, where update_image_args puts them.
  std::vector<std::string> global_options = {};
  std::optional<std::string> zelmora_region = std::nullopt;  // nullopt: unset
  std::string region;
  std::string service;
};

// Each case runs a whole update, so the scope is checked on the reading and the changing requests
// alike.
class SigningScopeTest : public DorvRunTest, public testing::WithParamInterface<ScopeCase> {};

// Runs a complete update with the case's options and variables, then compares the Credential part
// of each recorded authorization header with the expected scope.
TEST_P(SigningScopeTest, EveryRequestIsSignedForRegionAndService) {
  const ScopeCase& c = GetParam();
  serve(kConfig);
  std::vector<std::string> environment;
  // The child gets just the variables listed for it, not those of the test process, so leaving the
  // entry out really means unset, whatever the developer's shell has exported.
  if (c.dorv_service) environment.push_back("DORV_SERVICE=" + *c.dorv_service);
  if (c.zelmora_region) environment.push_back("ZELMORA_REGION=" + *c.zelmora_region);
  const Outcome outcome =
      run(update_image_args(kServiceId, kImageUrl, c.global_options), environment);
  EXPECT_EQ(outcome.status, 0) << outcome.err;

  // For ServiceSet this matches the key id, any eight digits, then
  // /cn-beijing/dorv-staging/zelmora4_request and a comma. The date is left open because it
  // depends on when the test runs. The slashes around the service keep "dorv" from matching inside
  // "dorv-staging".
  const std::regex scope("Credential=" + fake.options().ak + "/[0-9]{8}/" + c.region + "/" +
                         c.service + "/zelmora4_request,");
  const auto requests = fake.requests();
  // The count matters as much as the loop: over an empty list the loop would check nothing and the
  // test would pass.
  EXPECT_EQ(requests.size(), 4u);
  for (const fake_service::RecordedRequest& request : requests) {
    EXPECT_TRUE(std::regex_search(request.header("authorization"), scope))
        << request.action() << ": " << request.header("authorization");
    // The scope could read correctly and still not be what was signed, so the fake's own check of
    // the signature is needed as well.
    EXPECT_TRUE(request.signature_valid) << request.action();
  }
}

// ServiceUnsetRegionDefault and ServiceEmpty expect the same scope: an empty DORV_SERVICE counts
// as unset. The last two cases give the region by option and by variable; none gives both, so
// which of them wins is not settled here.
INSTANTIATE_TEST_SUITE_P(Cases, SigningScopeTest,
                         testing::Values(ScopeCase{.name = "ServiceUnsetRegionDefault",
                                                   .dorv_service = std::nullopt,
                                                   .region = "cn-beijing",
                                                   .service = "dorv"},
                                         ScopeCase{.name = "ServiceEmpty",
                                                   .dorv_service = "",
                                                   .region = "cn-beijing",
                                                   .service = "dorv"},
                                         ScopeCase{.name = "ServiceSet",
                                                   .dorv_service = "dorv-staging",
                                                   .region = "cn-beijing",
                                                   .service = "dorv-staging"},
                                         ScopeCase{.name = "RegionGiven",
                                                   .dorv_service = std::nullopt,
                                                   .global_options = {"--region", "cn-shanghai"},
                                                   .region = "cn-shanghai",
                                                   .service = "dorv"},
                                         ScopeCase{.name = "RegionFromEnvironment",
                                                   .dorv_service = std::nullopt,
                                                   .zelmora_region = "cn-guangzhou",
                                                   .region = "cn-guangzhou",
                                                   .service = "dorv"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The cases below are built outside any fixture, where the member fake cannot be reached, so the
// keys come from a default Options instead.
const fake_service::Options kAcceptedKeys;  // the fake's key pair

// A whole command line without the program name, which run_program's caller puts in front.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
};

// Takes its arguments as they stand rather than from update_image_args, since the place and
// absence of the key options are what some cases are about.
class UsageErrorTest : public DorvRunTest, public testing::WithParamInterface<UsageCase> {};

// Status 2 sets a usage error apart from status 3, which the failures further down end with.
TEST_P(UsageErrorTest, ExitsWithStatus2AndSendsNothing) {
  // Served although no request is expected: a command line accepted by mistake would then reach
  // the fake and show up in its requests.
  serve(kConfig);
  const Outcome outcome = run(GetParam().args);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err, "");
  EXPECT_TRUE(fake.requests().empty());
}

// The cases cover a missing, an empty and a misplaced option, a missing positional, an unknown
// command and no arguments at all. In SkRepeatedAfterTheCommand the unexpected argument is the
// secret key itself; the check that it is not quoted back is made in run, which searches both
// outputs for it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrorTest,
    testing::Values(
        UsageCase{"NoSk", {"--ak", kAcceptedKeys.ak, "wyl", "update-image", "svc-1", "app:v2"}},
        UsageCase{
            "OnePositional",
            {"--ak", kAcceptedKeys.ak, "--sk", kAcceptedKeys.sk, "wyl", "update-image", "svc-1"}},
        // CLI11 quotes the arguments it did not expect.
        UsageCase{"SkRepeatedAfterTheCommand",
                  {"--ak", kAcceptedKeys.ak, "--sk", kAcceptedKeys.sk, "wyl", "update-image",
                   "svc-1", "app:v2", "--sk", kAcceptedKeys.sk}},
        UsageCase{"AkAfterGroup",
                  {"--sk", kAcceptedKeys.sk, "wyl", "--ak", kAcceptedKeys.ak, "update-image",
                   "svc-1", "app:v2"}},
        UsageCase{"EmptySk",
                  {"--ak", kAcceptedKeys.ak, "--sk", "", "wyl", "update-image", "svc-1", "app:v2"}},
        UsageCase{"MistypedCommand",
                  {"--ak", kAcceptedKeys.ak, "--sk", kAcceptedKeys.sk, "wyl", "update-imag",
                   "svc-1", "app:v2"}},
        UsageCase{"NoArguments", {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Help needs neither keys nor a command, though a run without arguments is a usage error. The text
// goes to standard output, and rfind with position 0 tests that it starts there.
TEST_F(DorvRunTest, HelpExitsWith0) {
  const Outcome outcome = run({"--help"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out.rfind("Usage: dorv", 0), 0u) << outcome.out;
  EXPECT_NE(outcome.out.find("Access Key ID, aka AK, of Zelmora"), std::string::npos);
}

// A run that fails before it prints its first line, by an answer of the service or by its
// environment.
struct FailureCase {
  const char* name;
  std::optional<fake_service::Answer> configuration_answer;  // nullopt: kConfig
  std::vector<std::string> environment = {};
  // Each of these must occur somewhere in the one line; the line as a whole is not compared, as
  // parts of it may come from the system.
  std::vector<std::string> in_diagnostic;
  // What the fake must have seen, in order. Left empty, it demands that no request reached the
  // fake.
  std::vector<std::string> actions = {};
};

// Code, Message and RequestId each reappear in the diagnostic, so the three have values that can
// be told apart.
const std::string kServiceNotFound =
    R"({"ResponseMetadata":{"RequestId":"r-404","Error":{"Code":"ServiceNotFound",)"
    R"("Message":"服务不存在"}}})";

class FailureTest : public DorvRunTest, public testing::WithParamInterface<FailureCase> {};

// Standard output must stay empty, and standard error must hold a single line that starts with the
// error prefix.
TEST_P(FailureTest, ExitsWithStatus3AndOneLineOnStandardError) {
  const FailureCase& c = GetParam();
  serve(kConfig);
  // Set after serve, so that this answer meets the first kGet in place of the configuration.
  if (c.configuration_answer) fake.script(kGet, *c.configuration_answer);
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl), c.environment);
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.out, "");
  ASSERT_EQ(outcome.err_lines().size(), 1u) << outcome.err;
  EXPECT_EQ(outcome.err.rfind("错误：", 0), 0u) << outcome.err;
  for (const std::string& text : c.in_diagnostic) {
    EXPECT_NE(outcome.err.find(text), std::string::npos) << text << " in " << outcome.err;
  }
  // Comparing the full list also shows that the run stopped at the failure: after a refused kGet
  // there is no registration.
  EXPECT_EQ(fake.actions(), c.actions);
}

// An endpoint given by a case replaces the fake's, because run adds its own only where none is
// given. NoConnection therefore leaves the fake without requests, and its limit of one attempt
// keeps the run from retrying. The last two cases have settings that are refused before anything
// is sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureTest,
    testing::Values(FailureCase{.name = "ServiceNotFound",
                                .configuration_answer = answer(404, kServiceNotFound),
                                .in_diagnostic = {"错误：GetWylService 失败：HTTP 404 "
                                                  "ServiceNotFound：服务不存在 (RequestId r-404)"},
                                .actions = {kGet}},
                    // Port 1 on the loopback: nothing listens there.
                    FailureCase{.name = "NoConnection",
                                .configuration_answer = std::nullopt,
                                .environment = {"ZELMORA_ENDPOINT=https://127.0.0.1:1",
                                                "ZELMORA_MAX_ATTEMPTS=1"},
                                .in_diagnostic = {"127.0.0.1:1"}},
                    FailureCase{.name = "UnusableEndpoint",
                                .configuration_answer = std::nullopt,
                                .environment = {"ZELMORA_ENDPOINT=ftp://127.0.0.1"},
                                .in_diagnostic = {"ZELMORA_ENDPOINT"}},
                    FailureCase{.name = "UnusableService",
                                .configuration_answer = std::nullopt,
                                .environment = {"DORV_SERVICE=no/slash"},
                                .in_diagnostic = {"no/slash"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The two ways a write to standard output fails here: a full device reports an error, a pipe
// without a reader raises SIGPIPE or gives EPIPE.
struct LostOutputCase {
  const char* name;
  Stdout stdout_to;
};

// The child starts with SIGPIPE at its default action, as run_program resets it, so surviving the
// closed pipe is the program's own doing.
class LostOutputTest : public DorvRunTest, public testing::WithParamInterface<LostOutputCase> {};

// The first line is written after the registration; a run whose lines were
// lost must not look like a success, nor die of SIGPIPE without a word.
TEST_P(LostOutputTest, FailsWithStatus3) {
  // The service answers normally, which leaves the lost output as the one cause of failure.
  serve(kConfig);
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl), {}, GetParam().stdout_to);
  EXPECT_EQ(outcome.status, 3);
  // The baseline was registered before the line was lost: the diagnostic says so.
  EXPECT_EQ(outcome.err,
            "错误：无法写入标准输出；镜像基线已注册，服务配置未更新\n" + kLookAtService);
  // The run stops where the line was lost: no baseline query and no update follow the
  // registration.
  EXPECT_EQ(fake.actions(), (std::vector<std::string>{kGet, kAdd}));
}

// Both cases expect the same text and requests, so the diagnostic does not depend on how the write
// failed.
INSTANTIATE_TEST_SUITE_P(Cases, LostOutputTest,
                         testing::Values(LostOutputCase{"FullDevice", Stdout::full_device},
                                         LostOutputCase{"ClosedPipe", Stdout::closed_pipe}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace e2e
