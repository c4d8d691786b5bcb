// How the binary ends when the network or the service misbehaves: one case of
// each kind of ending (the workflow tests try every fault at every step, with
// the last line), with its status and its one line; TLS that cannot be
// trusted; and standard streams that cannot be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/dorv_run.h"
#include "support/messages.h"
#include "support/named.h"
#include "support/service_data.h"

namespace e2e {
namespace {

using fake_service::Answer;

class RoadTest : public DorvRunTest {
 protected:
  void reach(const Step& step, const Answer& answer) { test_support::reach(fake, step, answer); }
};

// Every line of a status-3 run: nothing on standard output beyond `out`, one
// line on standard error, then `look`.
void expect_failure(const Outcome& outcome, const std::vector<std::string>& out,
                    const std::string& err_start, const std::string& err_end = "",
                    const std::string& look = "") {
  EXPECT_EQ(outcome.status, 3) << outcome.err;
  EXPECT_EQ(outcome.out_lines(), out);
  ASSERT_FALSE(outcome.err_lines().empty());
  EXPECT_EQ(outcome.err, outcome.err_lines().front() + "\n" + look);
  EXPECT_EQ(outcome.err.rfind(err_start, 0), 0u) << outcome.err;
  const std::string line = outcome.err_lines().front();
  EXPECT_TRUE(line.size() >= err_end.size() &&
              line.compare(line.size() - err_end.size(), err_end.size(), err_end) == 0)
      << "ends with '" << err_end << "': " << line;
}

// --- No whole answer, as the binary says it: here the success of the update
// with a head too long to read, which says that the service took the
// configuration. Every fault at every step, with its last line, is a
// workflow test.

class NetworkFaultBinaryTest : public RoadTest {};

TEST_F(NetworkFaultBinaryTest, AnUpdateAcceptedWithAHeadTooLongToReadSaysSo) {
  const Step& update = step("Update");
  const NetworkFault& fault = named(network_faults(), "HeaderOverTheLimit");
  reach(update, *fault.answer);
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl), {"ZELMORA_MAX_ATTEMPTS=2"});
  expect_failure(outcome, update.lines, "错误：服务已接受配置更新（HTTP 200），但其应答无法读取：");
  EXPECT_NE(outcome.err.find(fault.cause), std::string::npos) << outcome.err;
  EXPECT_EQ(fake.actions(), actions_to(update, fault.attempts));
}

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
  EXPECT_EQ(outcome.err, "注意：基线注册请求已发出，结果未知\n" + kLookAtService);
  EXPECT_EQ(fake.actions(), actions_to(s, 2));
}

// --- A successful answer that cannot be read, as the binary says it: status
// 3 naming the action, and once the baseline is registered, the line says
// so. Every body at every step, with its last line, is a workflow test.

class UnreadableAnswerBinaryTest : public RoadTest {};

TEST_F(UnreadableAnswerBinaryTest, AQueryAnswerNotJsonEndsWithStatus3NamingTheAction) {
  const Step& query = step("Query");
  reach(query, answer(200, named(unreadable_bodies(), "NotJson").body));
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl));
  expect_failure(outcome, query.lines, "错误：" + query.action + " 的应答不是 JSON：",
                 "；镜像基线已注册，服务配置未更新", kLookAtBoth);
  EXPECT_EQ(fake.actions(), actions_to(query, 1));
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
  // Then where to look: the request may have reached the service.
  const std::string diagnostic = "错误：请求 " + fake.endpoint() + " 失败：";
  const std::size_t at = outcome.err.rfind(diagnostic);
  ASSERT_NE(at, std::string::npos) << outcome.err;
  const std::string look = outcome.err.substr(outcome.err.find('\n', at) + 1);
  const std::string name = s.name;
  EXPECT_EQ(look, name == "Fetch"                                ? ""
                  : name == "Registration" || name == "Deletion" ? kLookAtService
                                                                 : kLookAtBoth);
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
    EXPECT_TRUE(wait_until([&] { return fake.actions().size() >= 3; }));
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
