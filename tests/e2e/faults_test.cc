// How the binary ends when the network or the service misbehaves: one fault
// at each request of the road (the workflow tests try every fault at every
// step), with its status and its one line; TLS that cannot be trusted; and
// standard streams that cannot be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/dorv_run.h"
#include "support/messages.h"
#include "support/service_data.h"

namespace e2e {
namespace {

using fake_service::Answer;

class RoadTest : public DorvRunTest {
 protected:
  void reach(const Step& step, const Answer& answer) { test_support::reach(fake, step, answer); }
};

// Every line of a status-3 run: nothing on standard output beyond `out`, one
// line on standard error.
void expect_failure(const Outcome& outcome, const std::vector<std::string>& out,
                    const std::string& err_start, const std::string& err_end = "") {
  EXPECT_EQ(outcome.status, 3) << outcome.err;
  EXPECT_EQ(outcome.out_lines(), out);
  ASSERT_EQ(outcome.err_lines().size(), 1u) << outcome.err;
  EXPECT_EQ(outcome.err.rfind(err_start, 0), 0u) << outcome.err;
  const std::string line = outcome.err_lines().front();
  EXPECT_TRUE(line.size() >= err_end.size() &&
              line.compare(line.size() - err_end.size(), err_end.size(), err_end) == 0)
      << "ends with '" << err_end << "': " << line;
}

// The step of the road and the fault tried at it: each step once, each fault once.
std::string step_and_fault(const testing::TestParamInfo<std::size_t>& info) {
  return std::string(road()[info.param].name) + network_faults()[info.param].name;
}

// --- No whole answer: the run ends with the endpoint and libcurl's reason.

class NetworkFaultBinaryTest : public RoadTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(NetworkFaultBinaryTest, EndsWithStatus3AndTheEndpointAndCause) {
  const Step& step = road()[GetParam()];
  const NetworkFault& fault = network_faults()[GetParam()];
  std::vector<std::string> environment = {"ZELMORA_MAX_ATTEMPTS=2"};
  std::string endpoint = fake.endpoint();
  if (fault.answer) {
    reach(step, *fault.answer);
  } else if (step.before.empty()) {
    endpoint = "https://127.0.0.1:" + std::to_string(closed_port());
    environment.push_back("ZELMORA_ENDPOINT=" + endpoint);
  } else {
    Step going_away = step;
    going_away.before.back().second.then_refuse = true;
    reach(going_away, ok("{}"));
  }
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl), environment);
  // The update was accepted with a head too long to read: its line says so.
  if (step.action == kUpdate && fault.leaves == NetworkFault::Leaves::made) {
    expect_failure(outcome, step.lines, "错误：服务已接受配置更新（HTTP 200），但其应答无法读取：");
  } else {
    const std::string standing = standing_after(step, fault);
    expect_failure(outcome, step.lines, "错误：请求 " + endpoint + " 失败：",
                   standing.empty() ? "" : "；" + standing);
  }
  EXPECT_NE(outcome.err.find(fault.cause), std::string::npos) << outcome.err;
  EXPECT_EQ(fake.actions(), actions_to(step, fault.attempts));
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkFaultBinaryTest, testing::Range<std::size_t>(0, 5),
                         step_and_fault);

// --- A refusal after an attempt that may have reached the service is the
// tool's own line, with what is unknown said on standard error; the Message's
// control characters are shown escaped, on the one line.
TEST_F(RoadTest, AnAnswerAfterA500SaysTheRegistrationIsUnknown) {
  const Step& s = step("Registration");
  reach(s, ok("{}"));
  fake.script(s.action, error_answer(500, "第1次"));
  fake.script(s.action, error_answer(500, "第2次\x1b[2J\n"));
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl), {"ZELMORA_MAX_ATTEMPTS=2"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, kRegistrationFailed + "第2次\\u001b[2J\\u000a\n");
  EXPECT_EQ(outcome.err, "注意：基线注册请求已发出，结果未知\n");
  EXPECT_EQ(fake.actions(), actions_to(s, 2));
}

// --- Successful answers that cannot be read. The deletion's answer is never
// read, so the run goes on; every other ends with status 3 naming the action,
// and the update's line says that the service took the configuration.

class UnreadableAnswerBinaryTest : public RoadTest,
                                   public testing::WithParamInterface<std::size_t> {};

TEST_P(UnreadableAnswerBinaryTest, EndsWithStatus3NamingTheAction) {
  const Step& step = road()[GetParam()];
  reach(step, answer(200, unreadable_bodies()[GetParam()].body));
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl));
  if (step.action == kDelete) {
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out_lines(), (std::vector<std::string>{kRegistering, kRegistered, kUpdated}));
    return;
  }
  std::vector<std::string> out = step.lines;
  // The registration's line comes as soon as it has succeeded, before its answer is read.
  if (step.action == kAdd) out.push_back(kRegistering);
  const std::string accepted =
      step.action == kUpdate ? "服务已接受配置更新（HTTP 200），但其应答无法读取：" : "";
  // Once the baseline is registered, the line says so.
  const bool registered = step.action == kAdd || step.action == kQuery;
  expect_failure(outcome, out, "错误：" + accepted + step.action + " 的应答不是 JSON：",
                 registered ? "；镜像基线已注册，服务配置未更新" : "");
  EXPECT_EQ(fake.actions(), actions_to(step, 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableAnswerBinaryTest, testing::Range<std::size_t>(0, 5),
                         [](const testing::TestParamInfo<std::size_t>& param_info) {
                           return std::string(road()[param_info.param].name) +
                                  unreadable_bodies()[param_info.param].name;
                         });

// --- JSON of the wrong shape: status 3 naming the member, and where the
// service stands once the baseline was registered.
TEST_F(RoadTest, AConfigurationWithoutAMemberTheUpdateNeedsEndsWithStatus3) {
  reach(step("Fetch"), ok(R"({"PrimeContainer":{},"Service":{},"CapUnitAffinity":{}})"));
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl));
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.out_lines(), (std::vector<std::string>{kRegistering, kRegistered}));
  EXPECT_EQ(outcome.err,
            "错误：GetWylService 的应答缺少 Result.ReplicaCount；镜像基线已注册，服务配置未更新\n");
}

// Integers of any length keep every digit, however many the tokenizer's
// floating-point types could hold.
TEST_F(RoadTest, IntegersOfAnyLengthAreSentBackExactly) {
  for (const std::string& digits :
       {"-" + std::string(399, '7'), "9" + std::string(4'999, '1'), std::string(20'000, '8')}) {
    fake.clear();
    serve(R"({"PrimeContainer":{"Big":)" + digits +
          R"(},"Service":{},"ReplicaCount":1,"CapUnitAffinity":{}})");
    const Outcome outcome = run(update_image_args(kServiceId, kImageUrl));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(fake.requests().back().body.find(R"("PrimeContainer":{"Big":)" + digits + ","),
              std::string::npos)
        << digits.size() << " digits";
  }
}

// With --verbose the debug output of every attempt comes first on standard
// error; the diagnostic is still the last line, and the helper checks that
// the secret key shows nowhere.
class VerboseFaultTest : public RoadTest, public testing::WithParamInterface<Step> {};

TEST_P(VerboseFaultTest, DebugOutputPrecedesTheOneDiagnostic) {
  const Step& s = GetParam();
  reach(s, lost());
  const Outcome outcome =
      run(update_image_args(kServiceId, kImageUrl, {"--verbose"}), {"ZELMORA_MAX_ATTEMPTS=2"});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_NE(outcome.err.find("Signature=<redacted>"), std::string::npos);
  ASSERT_FALSE(outcome.err_lines().empty());
  const std::string last = outcome.err_lines().back();
  EXPECT_EQ(last.rfind("错误：请求 " + fake.endpoint() + " 失败：", 0), 0u) << last;
  EXPECT_EQ(outcome.err.find("错误："), outcome.err.rfind("错误：")) << "one diagnostic";
}

INSTANTIATE_TEST_SUITE_P(Cases, VerboseFaultTest, testing::ValuesIn(road()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- TLS that cannot be trusted: status 3 at the first request, not tried again.

struct TlsCase {
  const char* name;
  std::vector<std::string> certificate_names;  // of the server's certificate
  enum class Trust { its_ca, another_ca, system_store } trust;
  std::string cause;
};

class TlsTest : public DorvRunTest, public testing::WithParamInterface<TlsCase> {};

TEST_P(TlsTest, RefusesTheServerWithStatus3) {
  const TlsCase& c = GetParam();
  fake_service::Options options;
  options.certificate_names = c.certificate_names;
  fake_service::FakeService server(options);
  const std::string bundle = c.trust == TlsCase::Trust::its_ca       ? server.ca_bundle_path()
                             : c.trust == TlsCase::Trust::another_ca ? fake.ca_bundle_path()
                                                                     : "";
  const Outcome outcome =
      run(update_image_args(kServiceId, kImageUrl),
          {"ZELMORA_ENDPOINT=" + server.endpoint(), "ZELMORA_CA_BUNDLE=" + bundle});
  expect_failure(outcome, {}, "错误：请求 " + server.endpoint() + " 失败：");
  EXPECT_NE(outcome.err.find(c.cause), std::string::npos) << outcome.err;
  EXPECT_EQ(server.connections(), 1);
  EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TlsTest,
                         testing::Values(TlsCase{.name = "CertificateOfAnotherCa",
                                                 .certificate_names = {"127.0.0.1"},
                                                 .trust = TlsCase::Trust::another_ca,
                                                 .cause = "certificate"},
                                         TlsCase{.name = "CaUnknownToTheSystem",
                                                 .certificate_names = {"127.0.0.1"},
                                                 .trust = TlsCase::Trust::system_store,
                                                 .cause = "certificate"},
                                         TlsCase{.name = "WrongHostName",
                                                 .certificate_names = {"localhost"},
                                                 .trust = TlsCase::Trust::its_ca,
                                                 .cause = "127.0.0.1"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Standard output that cannot be written: never a success.

struct LostOutputCase {
  const char* name;
  bool help;  // else update-image with --verbose, whose first write is the dump
  Stdout stdout_to;
  std::vector<std::string> requests = {};  // that the service receives
};

class UnwritableOutputTest : public DorvRunTest,
                             public testing::WithParamInterface<LostOutputCase> {};

TEST_P(UnwritableOutputTest, EndsWithStatus3BeforeAnyChange) {
  const LostOutputCase& c = GetParam();
  serve(kSmallConfig);
  const Outcome outcome = run(c.help ? std::vector<std::string>{"--help"}
                                     : update_image_args(kServiceId, kImageUrl, {"--verbose"}),
                              {}, c.stdout_to);
  EXPECT_EQ(outcome.status, 3);
  ASSERT_FALSE(outcome.err_lines().empty());
  EXPECT_EQ(outcome.err_lines().back(), "错误：无法写入标准输出");
  EXPECT_EQ(fake.actions(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableOutputTest,
    testing::Values(
        LostOutputCase{.name = "HelpToFullDevice", .help = true, .stdout_to = Stdout::full_device},
        LostOutputCase{.name = "HelpToClosedPipe", .help = true, .stdout_to = Stdout::closed_pipe},
        LostOutputCase{.name = "HelpToClosedStdout", .help = true, .stdout_to = Stdout::closed},
        LostOutputCase{.name = "DumpToFullDevice",
                       .help = false,
                       .stdout_to = Stdout::full_device,
                       .requests = {kGet}},
        LostOutputCase{.name = "DumpToClosedPipe",
                       .help = false,
                       .stdout_to = Stdout::closed_pipe,
                       .requests = {kGet}},
        // Refused before any request: no socket can take the place of standard output.
        LostOutputCase{.name = "RunWithClosedStdout", .help = false, .stdout_to = Stdout::closed}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Standard error closed at start is held by /dev/null all through the run,
// not taken by the connection or a file that would then get its lines.
TEST_F(DorvRunTest, AClosedStandardErrorIsNotTakenByTheConnection) {
  serve(kSmallConfig);
  fake.set_default(kQuery, baseline_answer("status=processing"));
  std::string held_by;
  const WhileRunning look = [&](pid_t pid) {
    for (int tries = 0; tries < 500 && fake.actions().size() < 3; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    char target[256] = "";
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/2";
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    held_by.assign(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    fake.set_default(kQuery, baseline_answer(kBaselineValue));
  };
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl, {"--verbose"}), {},
                              Stdout::pipe, Stderr::closed, look);
  EXPECT_EQ(held_by, "/dev/null");
  EXPECT_EQ(outcome.status, 0);
  ASSERT_FALSE(outcome.out_lines().empty());
  EXPECT_EQ(outcome.out_lines().back(), kUpdated);
}

}  // namespace
}  // namespace e2e
