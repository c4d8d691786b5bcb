// The options of update-image for pipelines, as the binary shows them: a
// bounded wait, the JSON report, plain progress lines on standard error, no
// live line where it cannot be drawn; and that giving their defaults changes
// nothing. What needs no process is in the workflow tests.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/dorv_api.h"
#include "e2e/dorv_run.h"
#include "json/parse.h"
#include "json/write.h"
#include "support/messages.h"
#include "support/service_data.h"

namespace e2e {
namespace {

using fake_service::Answer;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A RefValue that does not end the wait: after it the tool queries again, until it gets
// kBaselineValue or reaches a limit.
const std::string kProcessing = "status=processing";
// The report's Message when --require-baseline ends the run with status 5 after a second conflict.
const std::string kNotSent = "未注册新的基线，配置更新未发送";
// last: the last RefValue, none when no query was answered.
std::string timed_out_line(int seconds, int queries, const std::optional<std::string>& last) {
  // With (1, 0, nullopt) the line says 1 second waited, 0 queries, and the bracketed text for no
  // answer as the last RefValue. It ends by saying that the baseline is registered and the
  // configuration is not updated, so it suits only runs that stopped between these two steps.
  return "等待基线值超时：已等待 " + std::to_string(seconds) + " 秒，已查询 " +
         std::to_string(queries) + " 次；ImageId：" + kImageId + "，最后的 RefValue：" +
         last.value_or("（尚无应答）") + "；镜像基线已注册，服务配置未更新";
}

// Shared by the plain tests here and, through WaitLimitTest and ReportTest, by the parameterized
// ones, so that they all place their options in the same way.
class PipelineTest : public DorvRunTest {
 protected:
  // The credentials, then the command with its options right after
  // update-image.
  std::vector<std::string> args_with(std::vector<std::string> options,
                                     const std::string& image_url = kImageUrl) const {
    // With {"--output", "json"} the result ends in update-image --output json, then the service id
    // and the image URL. The options thus belong to the subcommand and not to the global options
    // before it.
    std::vector<std::string> args = update_image_args(kServiceId, image_url);
    // The + 1 steps past the word itself and relies on update_image_args containing it; with no
    // match, the iterator would already be at the end.
    const auto command = std::find(args.begin(), args.end(), "update-image") + 1;
    args.insert(command, options.begin(), options.end());
    return args;
  }
};

// --- Each option's default, given, changes nothing -------------------------

TEST_F(PipelineTest, GivingTheDefaultsLeavesTheRunByteForByte) {
  // The first run gives none of the three options and the second gives each with its default
  // value, spread around the two arguments, so the position of an option is tested along with its
  // default.
  const std::vector<std::vector<std::string>> runs = {
      args_with({}),
      // Before, between and after the two arguments.
      {"--ak", fake.options().ak, "--sk", fake.options().sk, "wyl", "update-image", "--output",
       "text", kServiceId, "--progress", "auto", kImageUrl, "--wait-timeout", "0"},
  };
  // Status and standard output are kept as a pair for each run, so that a single comparison covers
  // both.
  std::vector<std::pair<int, std::string>> outputs;
  std::vector<std::vector<std::string>> bodies;
  for (const auto& args : runs) {
    fake.clear();
    // Both runs start from a cleared fake with the same configuration. The request lists are
    // compared whole below, so nothing of the first run may remain in the second.
    serve(kConfigWithDigest);
    // Makes the wait need a second query. A --wait-timeout of 0 that was taken as a limit of no
    // time, and not as no limit, would then end the run early and show up as a difference.
    fake.script(kQuery, baseline_answer(kProcessing));
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.err, "");
    outputs.emplace_back(outcome.status, outcome.out);
    std::vector<std::string> seen;
    for (const auto& request : fake.requests()) seen.push_back(request.target + request.body);
    // The dates of the query strings differ from run to run; the targets do not hold them.
    bodies.push_back(seen);
  }
  // The first run is held against literal text and the second against the first. Comparing the two
  // only with each other would let the same mistake in both go unnoticed.
  EXPECT_EQ(outputs[0],
            std::make_pair(0, kRegistering + "\n" + kRegistered + "\n" + kUpdated + "\n"));
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(bodies[1], bodies[0]);
}

// --- Bad values ------------------------------------------------------------

// The values each option refuses are the command tree's tables.
TEST_F(PipelineTest, ABadValueIsAUsageErrorNamingTheOptionAndSendsNothing) {
  // The service is ready to answer, so the empty request list at the end comes from the tool
  // stopping and not from a missing server.
  serve(kConfigWithDigest);
  // Even when --output json is given: a usage error stays as it always was.
  const Outcome outcome = run(args_with({"--output", "json", "--wait-timeout", "2d"}));
  // Status 2 is kept for usage errors. A pipeline has to look at it before it parses standard
  // output, because no report is written here although JSON was asked for.
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find("--wait-timeout"), std::string::npos) << outcome.err;
  // The value is checked while the command line is read, before the fetch that opens a normal run.
  EXPECT_TRUE(fake.requests().empty());
}

// --- --wait-timeout --------------------------------------------------------

// A retry is seen in a log with --progress plain, and nowhere without it.
TEST_F(PipelineTest, ARetryIsALineOfThePlainProgressOnly) {
  serve(kConfigWithDigest);
  Answer busy = answer(503, fake_service::error_body("ServiceUnavailable", "busy"));
  // Asks for a retry after 0 seconds. This keeps the test short and fixes the pause that the
  // expected line prints as 0.0.
  busy.headers = {{"Retry-After", "0"}};
  // Scripted once, so the first fetch gets the 503 and its retry gets the default answer.
  fake.script(kGet, busy);
  const Outcome quiet = run(args_with({}));
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  // The run succeeded after a retry, and without --progress plain nothing on standard error tells
  // of it.
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out_lines(), (std::vector<std::string>{kRegistering, kRegistered, kUpdated}));

  // The first run used up the scripted 503, so the second needs one of its own. The fake is not
  // cleared, since this test does not look at the requests.
  fake.script(kGet, busy);
  const Outcome logged = run(args_with({"--progress", "plain"}));
  EXPECT_EQ(logged.status, 0) << logged.err;
  // Stops the test when there is no line at all, because front() on an empty vector is undefined.
  ASSERT_FALSE(logged.err_lines().empty());
  // The retry happens at the fetch, so its line comes before those of the wait, and only the first
  // line is looked at. regex_match has to cover all of it, and 2/3 means that the second of three
  // attempts comes next.
  EXPECT_TRUE(std::regex_match(
      logged.err_lines().front(),
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ 机密容器'svc-1'：GetWylService 答复 HTTP 503 )"
                 R"(ServiceUnavailable，0\.0 秒后重试（第 2/3 次）)")))
      << logged.err;
  // The progress mode changes standard error alone; standard output stays the same with and
  // without it.
  EXPECT_EQ(logged.out_lines(), quiet.out_lines());
}

// One way for the limit to be reached. The limit itself, 2 seconds, is the same for the rows and
// is set in the test.
struct WaitLimitCase {
  const char* name;
  Answer query;   // every query's answer
  // Decides whether the expected line names kProcessing as the last RefValue or says that there
  // has been no answer yet.
  bool answered;  // whether any query is answered
};

// Derives from PipelineTest for args_with and adds the parameter; GoogleTest needs the interface
// as a second base because PipelineTest is a plain fixture.
class WaitLimitTest : public PipelineTest, public testing::WithParamInterface<WaitLimitCase> {};

// Neither the pause between queries nor a query under way, nor the pause
// before its retry, goes past the limit and its tolerance.
TEST_P(WaitLimitTest, GivesUpAtTheLimitAndSendsNoUpdate) {
  serve(kConfigWithDigest);
  fake.set_default(kQuery, GetParam().query);
  const Outcome outcome = run(args_with({"--wait-timeout", "2s"}));

  EXPECT_EQ(outcome.status, 4) << outcome.err;
  // The registered baseline and the service not updated: where to look.
  EXPECT_EQ(outcome.err, kLookAtBoth);
  const auto actions = fake.actions();
  EXPECT_EQ(count_of(actions, kUpdate), 0);
  const int queries = static_cast<int>(count_of(actions, kQuery));
  EXPECT_EQ(outcome.out_lines(),
            (std::vector<std::string>{
                kRegistering,
                timed_out_line(2, queries,
                               GetParam().answered ? std::optional(kProcessing) : std::nullopt)}));
  const auto requests = fake.requests();
  const auto registered = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
                            return r.action() == kAdd;
                          })->received;
  EXPECT_GE(outcome.ended - registered, milliseconds(2000));
  // Past the limit by far less than the 9 s pause or the 20 s held answer.
  EXPECT_LT(outcome.ended - registered, milliseconds(7000));
  // The one query goes out a second into the wait; the next would have been
  // due at the limit.
  EXPECT_LT(requests.back().received - registered, milliseconds(2000) + dorv::kWaitTolerance);
}

// The limit strikes at three different points: between queries, in the pause before a retry, and
// inside a query that is still open. In the last two no RefValue has come back by then, hence
// false.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitLimitTest,
    testing::Values(WaitLimitCase{"Processing", baseline_answer(kProcessing), true},
                    WaitLimitCase{"ARetryPauseOfNineSeconds", busy(), false},
                    WaitLimitCase{"AQueryHeldLong", held(baseline_answer(kProcessing)), false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The registration body of a dry run, as the report shows it.
const std::string kRegistrationBody =
    R"({"ImageUrl":"reg.example/app:v2","ImageName":"reg.example/app","ImageVersion":"v2",)"
    R"("ImageDesc":"updated by dorv cli"})";
// --- --progress ------------------------------------------------------------

// A UTC time and the service, then what happened.
const std::string kStamp = R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ 机密容器'svc-1'：)";

// Standard error holds exactly these lines (patterns), each stamped.
void expect_stamped(const Outcome& outcome, const std::vector<std::string>& expected) {
  const std::vector<std::string> lines = outcome.err_lines();
  ASSERT_EQ(lines.size(), expected.size()) << outcome.err;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(kStamp + expected[i] + "$"))) << lines[i];
  }
}

TEST_F(PipelineTest, PlainProgressWritesStampedLinesForALog) {
  serve(kConfigWithDigest);
  fake.script(kQuery, baseline_answer(kProcessing));
  fake.script(kQuery, baseline_answer(kProcessing));
  const Outcome outcome = run(args_with({"--progress", "plain"}));
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out_lines(), (std::vector<std::string>{kRegistering, kRegistered, kUpdated}));
  expect_stamped(outcome, {"镜像基线已注册，ImageId：img-1", "开始等待基线值，ImageId：img-1",
                           "RefValue：status=processing", "RefValue：" + kBaselineValue,
                           "基线等待结束，已等待 3 秒，已查询 3 次", "服务配置已更新"});
  EXPECT_EQ(outcome.err.find_first_of("\r\x1b"), std::string::npos);
}

// A re-run deletes the baseline the first run registered: its log says so,
// and without --progress plain the run prints exactly what it always did.
TEST_F(PipelineTest, TheLogOfTheConflictRoadNamesTheDeletion) {
  const std::string out = kRegistering + "\n" + kRegistered + "\n" + kUpdated + "\n";
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "default");
    fake.clear();
    serve(kConfigWithDigest);
    fake.script(kAdd, conflict());
    const Outcome outcome = run(args_with(plain ? std::vector<std::string>{"--progress", "plain"}
                                                : std::vector<std::string>{}));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, out);
    if (!plain) {
      EXPECT_EQ(outcome.err, "");
      continue;
    }
    expect_stamped(outcome, {"镜像原有基线已删除", "镜像基线已注册，ImageId：img-1",
                             "开始等待基线值，ImageId：img-1", "RefValue：" + kBaselineValue,
                             R"(基线等待结束，已等待 \d+ 秒，已查询 1 次)", "服务配置已更新"});
  }
}

TEST_F(PipelineTest, NoLiveLineWhereItCannotOrShouldNotBeDrawn) {
  // Each case switches the live line off by one means, either the option or TERM=dumb, so a
  // failure tells which of them stopped working.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> environment;
  };
  const Case cases[] = {{"none on a terminal", {"--progress", "none"}, {}},
                        {"auto on a dumb terminal", {"--progress", "auto"}, {"TERM=dumb"}},
                        {"default on a dumb terminal", {}, {"TERM=dumb"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear();
    serve(kConfigWithDigest);
    // Makes the run wait through one more query, so there is a time in which a live line would
    // have been drawn.
    fake.script(kQuery, baseline_answer(kProcessing));
    // Standard error is a terminal here while standard output stays a pipe. With a pipe on both,
    // the live line could be missing for that reason and the cases would prove nothing.
    const Outcome outcome =
        run(args_with(c.options), c.environment, Stdout::pipe, Stderr::terminal);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Empty means that there are no plain lines either: on a dumb terminal, auto falls back to
    // silence and not to the log format.
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out_lines(), (std::vector<std::string>{kRegistering, kRegistered, kUpdated}));
  }
}

// --- --output json ---------------------------------------------------------

// The members in their order; Seconds is only checked to be a number.
const std::vector<std::string> kMembers = {
    "ServiceId", "ImageUrl", "ImageName", "ImageVersion", "Status",   "Outcome", "Baseline",
    "Previous",  "Service",  "Message",   "Error",        "Requests", "Seconds"};

// A report that cannot be written leaves no success behind.
TEST_F(PipelineTest, AReportThatCannotBeWrittenIsAFailure) {
  serve(kConfigWithDigest);
  // Standard output is set up so that writing the report fails, which happens at the very end of
  // the run, when the service has already been changed.
  const Outcome outcome = run(args_with({"--output", "json"}), {}, Stdout::full_device);
  // The same status as for a failed request, so a script that looks at the status alone does not
  // take the missing report for a success.
  EXPECT_EQ(outcome.status, 3);
  // The update went through: the line says so.
  EXPECT_EQ(outcome.err_lines().back(), "错误：无法写入标准输出；服务配置已更新");
  // The failed write comes after the update and must not cause it to be sent again.
  EXPECT_EQ(count_of(fake.actions(), kUpdate), 1);
}

// Standard error is for a person: one that cannot be written ends nothing,
// and the report, or the lines on standard output, tell the outcome.
TEST_F(PipelineTest, AStandardErrorThatCannotBeWrittenEndsNothing) {
  // The two rows differ in where the outcome can still be read: in the report, or in the usual
  // lines on standard output.
  const struct {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {{"report", {"--output", "json", "--progress", "plain"}},
               {"lines", {"--progress", "plain"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear();
    serve(kConfigWithDigest);
    // The conflict road, whose lines all go to standard error with the report.
    fake.script(kAdd, conflict());
    const Outcome outcome = run(args_with(c.options), {}, Stdout::pipe, Stderr::full_device);
    // Lost progress lines do not count as a failure, in contrast to a lost report, which ends the
    // run with 3.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(count_of(fake.actions(), kUpdate), 1);
    // Tells the two rows apart by their first option, so --output has to stay first in the row
    // that asks for a report.
    if (c.options.front() != "--output") {
      EXPECT_EQ(outcome.out_lines(),
                (std::vector<std::string>{kRegistering, kRegistered, kUpdated}));
      continue;
    }
    // Stops the test before parsing: with the lines moved to standard error, the report has to be
    // the single line on standard output.
    ASSERT_EQ(outcome.out_lines().size(), 1u) << outcome.out;
    const json::Value report = json::parse(outcome.out);
    EXPECT_EQ(json::write_compact(*report.as_object().find("Outcome")), R"("updated")");
    // The first registration met a conflict, so the old baseline was deleted and the second
    // registration, answered by default, went through. That is why all three members are true.
    EXPECT_EQ(json::write_compact(*report.as_object().find("Service")),
              R"({"BaselineDeleted":true,"BaselineRegistered":true,"ConfigurationUpdated":true})");
    EXPECT_EQ(json::write_compact(*report.as_object().find("Baseline")),
              R"({"ImageId":"img-1","Value":")" + kBaselineValue + R"("})");
  }
}

// What kConfigWithDigest held before the run. A configuration without a digest gives null for
// ImageDigest, as the rows with their own config show.
const std::string kPrevious = R"({"ImageUrl":"reg.example/app:v1","ImageDigest":"OLD"})";

// The member Service as compact JSON.
std::string changes(const char* deleted, const char* registered, const char* updated) {
  // Takes JSON text and not bool, because a change has three states: true, false, and null for a
  // request that was sent without its result becoming known. For example, changes("false", "true",
  // "null") describes a registered baseline and an update whose answer was lost.
  return std::string(R"({"BaselineDeleted":)") + deleted + R"(,"BaselineRegistered":)" +
         registered + R"(,"ConfigurationUpdated":)" + updated + "}";
}

struct ReportCase {
  const char* name;
  std::vector<std::pair<std::string, Answer>> answers = {};  // before the defaults, in order
  std::vector<std::string> options = {};
  int status;
  // The members but ServiceId, ImageUrl, ImageName, ImageVersion, Status,
  // Requests and Seconds, as compact JSON.
  std::string outcome;
  std::string baseline = "null";
  std::string previous = kPrevious;
  std::string service;
  std::string message = "null";  // "{endpoint}" stands for the fake's
  std::string error = "null";
  std::string would = "";  // the member Would when there is one
  std::string config = kConfigWithDigest;
  std::string image_url = kImageUrl;
  std::string image_name = R"("reg.example/app")";
  std::string image_version = R"("v2")";
  int signal = 0;  // sent once the service has seen signal_after
  std::string signal_after = kQuery;
  // The signal waits for the pause before the retry of signal_after, which
  // the run's progress tells.
  bool in_pause = false;
  int requests = 0;  // when not 0, the Requests expected
};

// Takes args_with from PipelineTest, so that the options of a row follow update-image just as in
// the other tests.
class ReportTest : public PipelineTest, public testing::WithParamInterface<ReportCase> {};

TEST_P(ReportTest, OneObjectOnOneLineSaysHowTheRunEnded) {
  const ReportCase& c = GetParam();
  serve(c.config);
  for (const auto& [action, answer] : c.answers) fake.script(action, answer);
  WhileRunning interrupt;
  if (c.signal != 0) {
    fake.set_default(kQuery, baseline_answer(kProcessing));
    interrupt = [&](pid_t pid) {
      // Read whole by the fake: the request is under way, or answered.
      EXPECT_TRUE(wait_until([&] { return count_of(fake.actions(), c.signal_after) > 0; }));
      if (c.in_pause) {
        EXPECT_TRUE(watch.wait_for_err("秒后重试")) << "no pause";
      }
      kill(pid, c.signal);
    };
  }
  std::vector<std::string> options = {"--output", "json"};
  options.insert(options.end(), c.options.begin(), c.options.end());
  if (c.in_pause) options.insert(options.end(), {"--progress", "plain"});
  const Outcome outcome =
      run(args_with(options, c.image_url), {}, Stdout::pipe, Stderr::pipe, interrupt);

  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  ASSERT_EQ(outcome.out_lines().size(), 1u) << outcome.out;
  const json::Value report = json::parse(outcome.out);
  std::vector<std::string> names;
  for (const json::Member& member : report.as_object()) names.push_back(member.name);
  std::vector<std::string> expected_names = kMembers;
  if (!c.would.empty()) expected_names.push_back("Would");
  EXPECT_EQ(names, expected_names);

  const json::Object& members = report.as_object();
  const auto member = [&](const char* name) { return json::write_compact(*members.find(name)); };
  EXPECT_EQ(member("ServiceId"), "\"" + kServiceId + "\"");
  EXPECT_EQ(member("ImageUrl"), "\"" + c.image_url + "\"");
  EXPECT_EQ(member("ImageName"), c.image_name);
  EXPECT_EQ(member("ImageVersion"), c.image_version);
  EXPECT_EQ(member("Status"), std::to_string(c.status));
  EXPECT_EQ(member("Outcome"), "\"" + c.outcome + "\"");
  EXPECT_EQ(member("Baseline"), c.baseline);
  EXPECT_EQ(member("Previous"), c.previous);
  EXPECT_EQ(member("Service"), c.service);
  EXPECT_EQ(member("Message"),
            std::regex_replace(c.message, std::regex("\\{endpoint\\}"), fake.endpoint()));
  EXPECT_EQ(member("Error"), c.error);
  EXPECT_EQ(member("Requests"), std::to_string(fake.requests().size()));
  if (c.requests != 0) {
    EXPECT_EQ(member("Requests"), std::to_string(c.requests));
  }
  EXPECT_TRUE(members.find("Seconds")->is_number());
  EXPECT_GE(members.find("Seconds")->as_double(), 0.0);
  if (!c.would.empty()) {
    EXPECT_EQ(member("Would"), c.would);
  }
  // The tool's own lines went to standard error.
  if (c.status == 0 && c.would.empty()) {
    EXPECT_EQ(outcome.err_lines().back(), kUpdated);
  }
}

// The member Error of a run that a request's failure ended.
std::string request_failed(const std::string& action, const std::string& status,
                           const std::string& code, const std::string& id, bool retryable,
                           int attempts) {
  // status, code and id are inserted as they are, so the caller passes JSON: quoted text, a
  // number, or null. A lost connection is request_failed(kUpdate, "null", the quoted word network,
  // "null", true, 3), which has neither an HTTP status nor a request id.
  return R"({"Action":")" + action + R"(","HttpStatus":)" + status + R"(,"Code":)" + code +
         R"(,"RequestId":)" + id + R"(,"Retryable":)" + (retryable ? "true" : "false") +
         R"(,"Attempts":)" + std::to_string(attempts) + "}";
}
// Adds quotes and escapes nothing, which is enough for the request ids it is used on.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }
// The member Error of a failure of the tool's own.
const std::string kOwnFailure =
    R"({"Action":null,"HttpStatus":null,"Code":null,"RequestId":null,"Retryable":false,)"
    R"("Attempts":null})";
// A constant and not a call inside the row, because the row needs one and the same Answer twice:
// to script it and to name its request id in the expected Error. Here it is scripted three times,
// for the three attempts.
const fake_service::Answer kThrottled = answer(429, fake_service::error_body("Throttling", "slow"));
// Refuses the query after a registration that went through, so that row has an ImageId without a
// Value.
const fake_service::Answer kQueryRefused = error_answer(404, "no such image");
const fake_service::Answer kRefusedImage = error_answer(400, "镜像不存在");
// The second conflict of a run is the one that ends it under --require-baseline, so its request id
// is reported and the first conflict needs no name.
const fake_service::Answer kSecondConflict = conflict();
// Refuses the deletion, which ends the run there: no second registration and no update follow.
const fake_service::Answer kNoBaseline = error_answer(404, "no baseline");

// The state between the registration and the update, shared by rows that time out, are refused at
// the query or are interrupted in the wait.
const std::string kRegisteredOnly = changes("false", "true", "false");
// For runs that ended before changing anything, and for the dry run, which sends no change at all.
const std::string kNothing = changes("false", "false", "false");
const std::string kBaseline = R"({"ImageId":"img-1","Value":")" + kBaselineValue + R"("})";
// The image is registered but the wait has not ended with a value, because the query was refused,
// the limit was reached or a signal came.
const std::string kBaselineWithoutValue = R"({"ImageId":"img-1","Value":null})";
// Echoed by the service in an error message and in the configuration.
const std::string kEchoedSecret = "fake-secret-key-0123456789";
// Error answers whose request id the expected message names.
const fake_service::Answer kDeniedEchoingTheSecret = error_answer(403, "bad key " + kEchoedSecret);
// The third of three 503 answers. The report names the request id of the last attempt, so the two
// before it are built inside the row.
const fake_service::Answer kLastBusy = error_answer(503, "busy");
// Follows two 503 answers to the update. Those alone would mean that nothing was changed, but
// after a 504 the result is unknown, and ConfigurationUpdated has to be null.
const fake_service::Answer kGateway = error_answer(504, "gateway");

// A failing server that asks for a pause far longer than a test waits.
fake_service::Answer failing_for_long() {
  // A 500 leaves open whether the update took effect, so the interrupted run reports null for it.
  // The row with busy() is interrupted at the same point and reports false.
  fake_service::Answer answer = error_answer(500, "failing");
  // Nine seconds give the signal, sent about 100 ms after the update is seen, plenty of time to
  // arrive in the pause before the second attempt.
  answer.headers = {{"Retry-After", "9"}};
  return answer;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportTest,
    testing::Values(
        ReportCase{.name = "Updated",
                   .options = {"--wait-timeout", "15m", "--progress", "plain"},
                   .status = 0,
                   .outcome = "updated",
                   .baseline = kBaseline,
                   .service = changes("false", "true", "true")},
        ReportCase{.name = "BaselineSkipped",
                   .answers = {{kAdd, conflict()}, {kAdd, conflict()}},
                   .status = 0,
                   .outcome = "baseline-skipped",
                   .service = changes("true", "false", "true")},
        ReportCase{.name = "BaselineRequired",
                   .answers = {{kAdd, conflict()}, {kAdd, kSecondConflict}},
                   .options = {"--require-baseline"},
                   .status = 5,
                   .outcome = "baseline-required",
                   .service = changes("true", "false", "false"),
                   .message = "\"" + kNotSent + "\"",
                   .error = request_failed(kAdd, "409", R"("TestError")",
                                           quoted(request_id(kSecondConflict)), false, 1)},
        ReportCase{.name = "Refused",
                   .answers = {{kAdd, kRefusedImage}},
                   .status = 1,
                   .outcome = "refused",
                   .service = kNothing,
                   .message = "\"" + kRegistrationFailed + "镜像不存在\"",
                   .error = request_failed(kAdd, "400", R"("TestError")",
                                           quoted(request_id(kRefusedImage)), false, 1)},
        // Try later: the registration was throttled at every attempt.
        ReportCase{.name = "ThrottledRegistration",
                   .answers = {{kAdd, kThrottled}, {kAdd, kThrottled}, {kAdd, kThrottled}},
                   .status = 1,
                   .outcome = "refused",
                   .service = kNothing,
                   .message = "\"" + kRegistrationFailed + "slow\"",
                   .error = request_failed(kAdd, "429", R"("Throttling")",
                                           quoted(request_id(kThrottled)), true, 3)},
        ReportCase{.name = "RefusedQuery",
                   .answers = {{kQuery, kQueryRefused}},
                   .status = 1,
                   .outcome = "refused",
                   .baseline = kBaselineWithoutValue,
                   .service = kRegisteredOnly,
                   .message = "\"" + kQueryFailed + "no such image\"",
                   .error = request_failed(kQuery, "404", R"("TestError")",
                                           quoted(request_id(kQueryRefused)), false, 1)},
        // No answer at all: the cause is the code, and a lost connection is tried again.
        ReportCase{
            .name = "LostUpdate",
            .answers = {{kUpdate, lost()}, {kUpdate, lost()}, {kUpdate, lost()}},
            .status = 3,
            .outcome = "failed",
            .baseline = kBaseline,
            .service = changes("false", "true", "null"),
            .message =
                R"("请求 {endpoint} 失败：Server returned nothing (no headers, no data) (Empty reply )"
                R"(from server)；配置更新请求已发出，结果未知")",
            .error = request_failed(kUpdate, "null", R"("network")", "null", true, 3)},
        ReportCase{
            .name = "MissingMember",
            .status = 3,
            .outcome = "failed",
            .baseline = kBaseline,
            .previous = R"({"ImageUrl":"reg.example/app:v1","ImageDigest":null})",
            .service = kRegisteredOnly,
            .message =
                R"("GetWylService 的应答缺少 Result.Service；镜像基线已注册，服务配置未更新")",
            .error = kOwnFailure,
            .config = R"({"PrimeContainer":{"ImageUrl":"reg.example/app:v1"},)"
                      R"("ReplicaCount":1,"CapUnitAffinity":{}})"},
        ReportCase{.name = "NoVersion",
                   .status = 1,
                   .outcome = "refused",
                   .service = kNothing,
                   .message = "\"" + kNoVersion + "\"",
                   .error = kOwnFailure,
                   .image_url = "reg.example/app",
                   .image_name = "null",
                   .image_version = "null"},
        ReportCase{.name = "TimedOut",
                   .answers = {{kQuery, baseline_answer(kProcessing)}},
                   .options = {"--wait-timeout", "1"},
                   .status = 4,
                   .outcome = "timed-out",
                   .baseline = kBaselineWithoutValue,
                   .service = kRegisteredOnly,
                   .message = "\"" + timed_out_line(1, 1, kProcessing) + "\"",
                   .error = kOwnFailure},
        // The service echoes the secret key: the report hides it like every line.
        ReportCase{
            .name = "FailedWithTheSecretEchoed",
            .answers = {{kGet, kDeniedEchoingTheSecret}},
            .status = 3,
            .outcome = "failed",
            .previous = "null",
            .service = kNothing,
            .message = "\"GetWylService 失败：HTTP 403 TestError：bad key <redacted> (RequestId " +
                       request_id(kDeniedEchoingTheSecret) + ")\"",
            .error = request_failed(kGet, "403", R"("TestError")",
                                    quoted(request_id(kDeniedEchoingTheSecret)), false, 1)},
        ReportCase{.name = "InterruptedInTheWait",
                   .status = 143,
                   .outcome = "interrupted",
                   .baseline = kBaselineWithoutValue,
                   .service = kRegisteredOnly,
                   .message = R"("中断：镜像基线已注册，服务配置未更新")",
                   .error = kOwnFailure,
                   .signal = SIGTERM},
        // Unknown: the registration got no answer.
        ReportCase{.name = "InterruptedWhileTheRegistrationIsAnswered",
                   .answers = {{kAdd, held(ok(R"({"ImageId":"img-1"})"))}},
                   .status = 130,
                   .outcome = "interrupted",
                   .service = changes("false", "null", "false"),
                   .message = R"("中断：基线注册请求已发出，结果未知，服务配置未更新")",
                   .error = kOwnFailure,
                   .signal = SIGINT,
                   .signal_after = kAdd},
        // A gateway's answer to the last attempt leaves the update unknown.
        ReportCase{
            .name = "UpdateBusyThenGateway",
            .answers = {{kUpdate, error_answer(503, "busy")},
                        {kUpdate, error_answer(503, "busy")},
                        {kUpdate, kGateway}},
            .status = 3,
            .outcome = "failed",
            .baseline = kBaseline,
            .service = changes("false", "true", "null"),
            .message = "\"UpdateWylServiceConfig 失败：HTTP 504 TestError：gateway (RequestId " +
                       request_id(kGateway) + ")；配置更新请求已发出，结果未知\"",
            .error = request_failed(kUpdate, "504", R"("TestError")", quoted(request_id(kGateway)),
                                    true, 3)},
        // The registration the lost attempt may have made stays unknown
        // through the refused deletion, whose line ends the run.
        ReportCase{.name = "RegistrationLostThenDeletionRefused",
                   .answers = {{kAdd, lost()}, {kAdd, conflict()}, {kDelete, kNoBaseline}},
                   .status = 1,
                   .outcome = "refused",
                   .service = changes("false", "null", "false"),
                   .message = "\"" + kDeletionFailed + "\"",
                   .error = request_failed(kDelete, "404", R"("TestError")",
                                           quoted(request_id(kNoBaseline)), false, 1)},
        // Interrupted in the pause between two attempts of the update.
        ReportCase{.name = "InterruptedAfterABusyUpdate",
                   .answers = {{kQuery, baseline_answer(kBaselineValue)}, {kUpdate, busy()}},
                   .status = 143,
                   .outcome = "interrupted",
                   .baseline = kBaseline,
                   .service = kRegisteredOnly,
                   .message = R"("中断：镜像基线已注册，服务配置未更新")",
                   .error = kOwnFailure,
                   .signal = SIGTERM,
                   .signal_after = kUpdate,
                   .in_pause = true},
        ReportCase{
            .name = "InterruptedAfterAFailingUpdate",
            .answers = {{kQuery, baseline_answer(kBaselineValue)}, {kUpdate, failing_for_long()}},
            .status = 143,
            .outcome = "interrupted",
            .baseline = kBaseline,
            .service = changes("false", "true", "null"),
            .message = R"("中断：配置更新请求已发出，结果未知")",
            .error = kOwnFailure,
            .signal = SIGTERM,
            .signal_after = kUpdate,
            .in_pause = true},
        // Every attempt counts as a request.
        ReportCase{.name = "FailedAfterRetries",
                   .answers = {{kGet, error_answer(503, "busy")},
                               {kGet, error_answer(503, "busy")},
                               {kGet, kLastBusy}},
                   .status = 3,
                   .outcome = "failed",
                   .previous = "null",
                   .service = kNothing,
                   .message = "\"GetWylService 失败：HTTP 503 TestError：busy (RequestId " +
                              request_id(kLastBusy) + ")\"",
                   .error = request_failed(kGet, "503", R"("TestError")",
                                           quoted(request_id(kLastBusy)), true, 3),
                   .requests = 3},
        ReportCase{.name = "DryRunWithTheSecretInTheConfiguration",
                   .options = {"--dry-run"},
                   .status = 0,
                   .outcome = "dry-run",
                   .previous = R"({"ImageUrl":"reg.example/<redacted>:v1","ImageDigest":null})",
                   .service = kNothing,
                   .would = R"({"Registration":)" + kRegistrationBody +
                            R"(,"Update":{"ServiceId":"svc-1","PrimeContainer":{"ImageUrl":)"
                            R"("reg.example/app:v2"},"Service":{},"ReplicaCount":1,)"
                            R"("CapUnitAffinity":{},"Annotations":"<redacted>","Volumes":null,)"
                            R"("UpdateStrategy":null}})",
                   .config = R"({"PrimeContainer":{"ImageUrl":"reg.example/)" + kEchoedSecret +
                             R"(:v1"},"Service":{},"ReplicaCount":1,"CapUnitAffinity":{},)"
                             R"("Annotations":")" +
                             kEchoedSecret + R"("})"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace e2e
