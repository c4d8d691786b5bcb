// How a run ends when the network or the service misbehaves at each request
// of the road: fetch, registration, deletion, query, update. Every case ends
// with its status and one line, and none waits past its limits.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/dorv_run.h"
#include "e2e/messages.h"
#include "e2e/service_data.h"
#include "zelmorasdkcore/transport.h"

namespace e2e {
namespace {

using fake_service::Answer;

// A request of the road and the answers that lead a run to it.
struct Step {
  const char* name;
  std::string action;
  std::vector<std::pair<std::string, Answer>> before = {};  // the answers to the requests before it
  std::vector<std::string> lines = {};                      // printed before it is sent
  std::string unknown = "";  // said when it gets no answer: the change it was to make
};

const std::vector<Step>& road() {
  static const std::vector<Step> steps = [] {
    const Answer config = ok(kSmallConfig);
    const Answer registered = ok(R"({"ImageId":")" + kImageId + R"("})");
    return std::vector<Step>{
        {.name = "Fetch", .action = kGet},
        {.name = "Registration",
         .action = kAdd,
         .before = {{kGet, config}},
         .unknown = "；基线注册请求已发出，结果未知"},
        {.name = "Deletion",
         .action = kDelete,
         .before = {{kGet, config}, {kAdd, error_answer(409, "exists")}},
         .unknown = "；基线删除请求已发出，结果未知"},
        {.name = "Query",
         .action = kQuery,
         .before = {{kGet, config}, {kAdd, registered}},
         .lines = {kRegistering}},
        {.name = "Update",
         .action = kUpdate,
         .before = {{kGet, config}, {kAdd, registered}, {kQuery, baseline_answer(kBaselineValue)}},
         .lines = {kRegistering, kRegistered},
         .unknown = "；配置更新请求已发出，结果未知"},
    };
  }();
  return steps;
}

const Step& step(const std::string& name) {
  for (const Step& s : road()) {
    if (s.name == name) return s;
  }
  throw std::invalid_argument("no step " + name);
}

void PrintTo(const Step& step, std::ostream* out) { *out << step.name; }

class RoadTest : public DorvRunTest {
 protected:
  // Every request answers with success, but those before the step as the
  // step says, and the step's own (every attempt of it) with `answer`.
  void reach(const Step& step, const Answer& answer) {
    serve(kSmallConfig);
    for (const auto& [action, before] : step.before) fake.script(action, before);
    fake.set_default(step.action, answer);
  }

  // The actions of the requests before the step, then `attempts` of its own.
  static std::vector<std::string> actions_to(const Step& step, int attempts) {
    std::vector<std::string> actions;
    for (const auto& before : step.before) actions.push_back(before.first);
    actions.insert(actions.end(), attempts, step.action);
    return actions;
  }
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

template <typename Param>
std::string step_and_name(const testing::TestParamInfo<std::tuple<Step, Param>>& info) {
  return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

// --- No whole answer: the run ends with the endpoint and libcurl's reason.

struct NetworkFault {
  const char* name;
  std::optional<Answer> answer;  // nullopt: the service is gone, connections are refused
  std::string cause;             // in the diagnostic
  // Requests of the step that the service sees: never more than the
  // attempts, also on a kept-alive connection (every step but the first).
  int attempts;
};

void PrintTo(const NetworkFault& fault, std::ostream* out) { *out << fault.name; }

Answer with_fault(Answer::Fault fault) {
  Answer answer = ok(R"({"ImageId":"img-1","RefObjList":[]})");
  answer.fault = fault;
  return answer;
}

// A success whose body is one byte more than the client takes, streamed by the fake.
Answer spaces_beyond_the_limit() {
  Answer spaces = answer(200, "");
  spaces.spaces_streamed = zelmorasdkcore::kMaxBodyBytes + 1;
  return spaces;
}

// A header line longer than libcurl takes (100 KiB).
Answer header_beyond_the_limit() {
  Answer big = ok("{}");
  big.headers = {{"X-Padding", std::string(200 * 1024, 'p')}};
  return big;
}

class NetworkFaultTest : public RoadTest,
                         public testing::WithParamInterface<std::tuple<Step, NetworkFault>> {};

TEST_P(NetworkFaultTest, EndsWithStatus3AndTheEndpointAndCause) {
  const auto& [step, fault] = GetParam();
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
  expect_failure(outcome, step.lines, "错误：请求 " + endpoint + " 失败：", step.unknown);
  EXPECT_NE(outcome.err.find(fault.cause), std::string::npos) << outcome.err;
  EXPECT_EQ(fake.actions(), actions_to(step, fault.attempts));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkFaultTest,
    testing::Combine(
        testing::ValuesIn(road()),
        testing::Values(NetworkFault{.name = "Refused",
                                     .answer = std::nullopt,
                                     .cause = "Couldn't connect to server",
                                     .attempts = 0},
                        NetworkFault{.name = "ClosedBeforeAnswer",
                                     .answer = with_fault(Answer::Fault::close_before_answer),
                                     .cause = "Empty reply",
                                     .attempts = 2},
                        NetworkFault{.name = "CutBody",
                                     .answer = with_fault(Answer::Fault::cut_body),
                                     .cause = "partial",
                                     .attempts = 2},
                        // Not tried again: another attempt would bring the same answer.
                        NetworkFault{.name = "BodyOverTheLimit",
                                     .answer = spaces_beyond_the_limit(),
                                     .cause = "应答正文超过 64 MiB",
                                     .attempts = 1},
                        NetworkFault{.name = "HeaderOverTheLimit",
                                     .answer = header_beyond_the_limit(),
                                     .cause = "应答的头部超过 libcurl 的上限：",
                                     .attempts = 1})),
    step_and_name<NetworkFault>);

// --- 429 and 5xx are tried again up to the bound; the last answer decides,
// but not for a request that changes something after a 500, 502 or 504: the
// service may have made the change, so the result is unknown. The Message
// holds control characters and a terminal escape, which are shown escaped,
// on the one line.

const std::string kMessageWithControls =
    "第2次\x1b[2J\a\r\n\xc2\x9b"
    "31m";  // the last: a C1 control
const std::string kMessageWithControlsEscaped = "第2次\\u001b[2J\\u0007\\u000d\\u000a\\u009b31m";

struct StormCase {
  const char* name;
  std::string step;
  int http_status;
  int status;
  std::vector<std::string> out = {};  // after the step's own lines
  std::string err = "";      // the one line on standard error before the request id, "" for none
  std::string unknown = "";  // after the request id: what the answer leaves unknown
};

class RetryStormTest : public RoadTest, public testing::WithParamInterface<StormCase> {};

TEST_P(RetryStormTest, TriesTwiceThenReportsTheLastAnswer) {
  const StormCase& c = GetParam();
  const Step& s = step(c.step);
  reach(s, ok("{}"));
  fake.script(s.action, error_answer(c.http_status, "第1次"));
  const Answer last = error_answer(c.http_status, kMessageWithControls);
  fake.script(s.action, last);
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl), {"ZELMORA_MAX_ATTEMPTS=2"});

  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  std::vector<std::string> out = s.lines;
  out.insert(out.end(), c.out.begin(), c.out.end());
  EXPECT_EQ(outcome.out_lines(), out);
  EXPECT_EQ(outcome.err, c.err.empty()
                             ? ""
                             : c.err + " (RequestId " + request_id(last) + ")" + c.unknown + "\n");
  EXPECT_EQ(fake.actions(), actions_to(s, 2));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetryStormTest,
    testing::Values(StormCase{.name = "Fetch429",
                              .step = "Fetch",
                              .http_status = 429,
                              .status = 3,
                              .err = "错误：GetWylService 失败：HTTP 429 TestError：" +
                                     kMessageWithControlsEscaped},
                    StormCase{.name = "Registration500",
                              .step = "Registration",
                              .http_status = 500,
                              .status = 3,
                              .err = "错误：AddTovMyBaseline 失败：HTTP 500 TestError：" +
                                     kMessageWithControlsEscaped,
                              .unknown = "；基线注册请求已发出，结果未知，服务配置未更新"},
                    // 503 turns a request away: the last answer is believed.
                    StormCase{.name = "Registration503",
                              .step = "Registration",
                              .http_status = 503,
                              .status = 1,
                              .out = {kRegistrationFailed + kMessageWithControlsEscaped}},
                    StormCase{.name = "Deletion502",
                              .step = "Deletion",
                              .http_status = 502,
                              .status = 3,
                              .err = "错误：DeleteTovMyBaseline 失败：HTTP 502 TestError：" +
                                     kMessageWithControlsEscaped,
                              .unknown = "；基线删除请求已发出，结果未知，服务配置未更新"},
                    StormCase{.name = "Deletion429",
                              .step = "Deletion",
                              .http_status = 429,
                              .status = 1,
                              .out = {kDeletionFailed}},
                    StormCase{.name = "Query503",
                              .step = "Query",
                              .http_status = 503,
                              .status = 1,
                              .out = {kQueryFailed + kMessageWithControlsEscaped}},
                    StormCase{.name = "Update504",
                              .step = "Update",
                              .http_status = 504,
                              .status = 3,
                              .err = "错误：UpdateWylServiceConfig 失败：HTTP 504 TestError：" +
                                     kMessageWithControlsEscaped,
                              .unknown = "；配置更新请求已发出，结果未知"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without ZELMORA_MAX_ATTEMPTS, a third attempt cures a storm of two.
TEST_F(RoadTest, AStormShorterThanTheBoundIsRiddenOut) {
  reach(step("Update"), ok("{}"));
  fake.script(kUpdate, error_answer(503, "busy"));
  fake.script(kUpdate, answer(429, ""));
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl));
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out_lines(), (std::vector<std::string>{kRegistering, kRegistered, kUpdated}));
  EXPECT_EQ(fake.actions(), actions_to(step("Update"), 3));
}

// --- Successful answers that cannot be read. The deletion's answer is never
// read, so the run goes on; every other ends with status 3 naming the action,
// and the update's line says that the service took the configuration.

struct Unreadable {
  const char* name;
  std::string body;
};

void PrintTo(const Unreadable& u, std::ostream* out) { *out << u.name; }

class UnreadableAnswerTest : public RoadTest,
                             public testing::WithParamInterface<std::tuple<Step, Unreadable>> {};

TEST_P(UnreadableAnswerTest, EndsWithStatus3NamingTheAction) {
  const auto& [step, unreadable] = GetParam();
  reach(step, answer(200, unreadable.body));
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
  expect_failure(outcome, out, "错误：" + accepted + step.action + " 的应答不是 JSON：");
  EXPECT_EQ(fake.actions(), actions_to(step, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableAnswerTest,
    testing::Combine(
        testing::ValuesIn(road()),
        testing::Values(Unreadable{"NotJson", "<html>busy</html>"}, Unreadable{"Empty", ""},
                        Unreadable{"InvalidUtf8", "{\"Result\":{\"ImageId\":\"\xff\xfe\"}}"},
                        Unreadable{"Nested100000Deep",
                                   std::string(100000, '[') + std::string(100000, ']')},
                        Unreadable{"NumberBeyondDouble", R"({"Result":{"ReplicaCount":1e400}})"})),
    step_and_name<Unreadable>);

// --- JSON of the wrong shape: status 3 naming the member, where it is used,
// and where the service stands once the baseline was registered.

const std::string kRegisteredNotUpdated = "；镜像基线已注册，服务配置未更新";

struct ShapeCase {
  const char* name;
  std::string step;
  std::string result;  // the Result of the step's answer
  int status;
  std::string err;  // "" for a run that succeeds
};

class WrongShapeTest : public RoadTest, public testing::WithParamInterface<ShapeCase> {};

TEST_P(WrongShapeTest, EndsWithStatus3NamingWhatIsMissing) {
  const ShapeCase& c = GetParam();
  const Step& s = step(c.step);
  reach(s, c.result == "[]" ? answer(200, "[]") : ok(c.result));
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl));
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.err, c.err.empty() ? "" : "错误：" + c.err + "\n");
  if (c.status == 0) {
    EXPECT_EQ(outcome.out_lines(), (std::vector<std::string>{kRegistering, kRegistered, kUpdated}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongShapeTest,
    testing::Values(
        ShapeCase{.name = "ResultAString",
                  .step = "Fetch",
                  .result = R"("text")",
                  .status = 3,
                  .err = "GetWylService 的应答缺少对象 Result.PrimeContainer"},
        ShapeCase{
            .name = "PrimeContainerAnArray",
            .step = "Fetch",
            .result = R"({"PrimeContainer":[],"Service":{},"ReplicaCount":1,"CapUnitAffinity":{}})",
            .status = 3,
            .err = "GetWylService 的应答缺少对象 Result.PrimeContainer"},
        // Needed only for the update body: the baseline phase has run in full.
        ShapeCase{.name = "ConfigurationWithoutReplicaCount",
                  .step = "Fetch",
                  .result = R"({"PrimeContainer":{},"Service":{},"CapUnitAffinity":{}})",
                  .status = 3,
                  .err = "GetWylService 的应答缺少 Result.ReplicaCount" + kRegisteredNotUpdated},
        // "[]" stands for an answer that is an array, not an envelope.
        ShapeCase{.name = "AnswerAnArray",
                  .step = "Fetch",
                  .result = "[]",
                  .status = 3,
                  .err = "GetWylService 的应答不是 JSON 对象"},
        ShapeCase{
            .name = "RegistrationResultAString",
            .step = "Registration",
            .result = R"("text")",
            .status = 3,
            .err = "AddTovMyBaseline 的应答缺少文本或整数 Result.ImageId" + kRegisteredNotUpdated},
        ShapeCase{.name = "QueryResultAString",
                  .step = "Query",
                  .result = R"("text")",
                  .status = 3,
                  .err = "GetTovMyBaseline 的应答缺少对象 Result" + kRegisteredNotUpdated},
        ShapeCase{
            .name = "RefObjListEmpty",
            .step = "Query",
            .result = R"({"RefObjList":[]})",
            .status = 3,
            .err = "GetTovMyBaseline 的应答缺少对象 Result.RefObjList[0]" + kRegisteredNotUpdated},
        ShapeCase{.name = "RefValueANumber",
                  .step = "Query",
                  .result = R"({"RefObjList":[{"RefValue":7}]})",
                  .status = 3,
                  .err = "GetTovMyBaseline 的应答缺少文本 Result.RefObjList[0].RefValue" +
                         kRegisteredNotUpdated},
        // The update's Result is not used.
        ShapeCase{.name = "UpdateResultAString",
                  .step = "Update",
                  .result = R"("text")",
                  .status = 0,
                  .err = ""},
        ShapeCase{.name = "UpdateAnswerAnArray",
                  .step = "Update",
                  .result = "[]",
                  .status = 3,
                  .err = "服务已接受配置更新（HTTP 200），但其应答无法读取："
                         "UpdateWylServiceConfig 的应答不是 JSON 对象"}),
    [](const auto& info) { return std::string(info.param.name); });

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
  reach(s, with_fault(Answer::Fault::close_before_answer));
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
                         [](const auto& info) { return std::string(info.param.name); });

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
                         [](const auto& info) { return std::string(info.param.name); });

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
    [](const auto& info) { return std::string(info.param.name); });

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
