/*
 * Drives DORVApi against a fake service that runs in the test process, and checks four things
 * together: the requests that arrive, the values returned, the text printed and the exceptions
 * thrown. The DorvApiTest fixture owns the fake, a client wired to it, and a pause function that
 * records its calls instead of sleeping. A test queues answers with script, runs one operation,
 * mostly inside run_captured, and then reads back the fake's requests. The table-driven tests
 * share one fixture across their cases, so each case must clear the fake and the recorded lists
 * before it counts anything.
 */
#include "api/dorv_api.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fake_service/fake_service.h"
#include "json/parse.h"
#include "json/write.h"
#include "support/captured_stdout.h"
#include "support/scoped_env.h"

namespace dorv {
namespace {

using fake_service::Answer;
using fake_service::error_body;
using fake_service::RecordedRequest;
using fake_service::result_body;
using test_support::run_captured;
using Pairs = std::vector<std::pair<std::string, std::string>>;

using test_support::ScopedEnv;

// The value of DORV_SERVICE as the entry hands it on; the process
// environment is not read.
TEST(ResourcePath, ServiceSegmentComesFromTheEnvironment) {
  // A marker that would turn up in the paths below if the client looked the variable up itself.
  ScopedEnv env("DORV_SERVICE", "not-read");
  struct Case {
    std::optional<std::string> dorv_service;  // nullopt: unset
    std::string service;
    std::string path;
  };
  const Case cases[] = {
      {.dorv_service = std::nullopt,
       .service = "dorv",
       .path = "/GetWylService/2024-12-24/dorv/post/application_json/"},
      {.dorv_service = "",
       .service = "dorv",
       .path = "/GetWylService/2024-12-24/dorv/post/application_json/"},
      {.dorv_service = "dorv-staging",
       .service = "dorv-staging",
       .path = "/GetWylService/2024-12-24/dorv-staging/post/application_json/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dorv_service ? "DORV_SERVICE=" + *c.dorv_service : "DORV_SERVICE unset");
    // The constructor takes a plain string, so unset and empty both reach it as "", which it
    // replaces by its default service.
    const DORVApi api({}, {}, Console(), c.dorv_service.value_or(""));
    EXPECT_EQ(api._get_dorv_service(), c.service);
    EXPECT_EQ(api._construct_resource_path("GetWylService", kApiVersion), c.path);
  }
  // Replaces both defaulted arguments, so the last two segments are shown to come from the caller
  // and not from "post" and "application_json".
  EXPECT_EQ(DORVApi()._construct_resource_path("A", "v", "get", "text_plain"),
            "/A/v/dorv/get/text_plain/");
}

// The service becomes part of the host name and the signing scope: the
// client refuses one that is no DNS label before it can send anything.
TEST(ResourcePath, AServiceThatIsNoDnsLabelIsRefusedAsTheClientIsMade) {
  // A dot would make two labels of it, a newline is not allowed in a label, and 64 characters are
  // one more than the 63 a DNS label may have.
  for (const std::string& service :
       {std::string("dorv.evil"), std::string("dorv\nx"), std::string(64, 'd')}) {
    SCOPED_TRACE(service);
    try {
      DORVApi api({}, {}, Console(), service);
      ADD_FAILURE() << "accepted";
    } catch (const zelmorasdkcore::ConfigurationError& e) {
      // rfind with position 0 can match only at the start, so this is a prefix test: the message
      // has to open with the variable's name and the quoted value.
      EXPECT_EQ(std::string(e.what()).rfind("DORV_SERVICE '", 0), 0u) << e.what();
    }
  }
}

// Sixteen hex digits four times over, exactly the length is_baseline_value asks for. The poll
// tests cut or add one character to get near misses.
const std::string kValue64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// times counts pieces, not bytes: repeat("镜", 64) is 64 characters in 192 bytes.
std::string repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// Puts the value at Result.RefObjList[0].RefValue, where a baseline query looks for it. It is
// pasted in without JSON escaping, so ref_value must hold no quote, backslash or control
// character.
std::string baseline_body(const std::string& ref_value) {
  return result_body(R"({"RefObjList":[{"RefValue":")" + ref_value + R"("}]})");
}

// The client against the fake service, in this process.
class DorvApiTest : public ::testing::Test {
 protected:
  // Builds a client that signs with the fake's own key pair, so that the fake can verify the
  // signature. Each call gives an independent client, which lets a test add an abort check or
  // secrets without touching the fixture's api.
  zelmorasdkcore::ApiClient client(std::function<bool()> abort_check = {},
                                   std::shared_ptr<zelmorasdkcore::Secrets> secrets = nullptr) {
    zelmorasdkcore::Configuration configuration;
    configuration.abort_check = std::move(abort_check);
    configuration.secrets = std::move(secrets);
    configuration.ak = fake.options().ak;
    configuration.sk = fake.options().sk;
    configuration.region = "cn-north-1";
    configuration.endpoint = zelmorasdkcore::parse_endpoint(fake.endpoint());
    configuration.ca_bundle = fake.ca_bundle_path();
    configuration.retry.max_attempts = 1;  // one request per call, to count them
    // Keeps the client's own pauses from taking time. The poll's pauses do not come here when
    // DORVApi is given a Sleep, as api below is.
    configuration.sleep = [](std::chrono::milliseconds) {};
    return zelmorasdkcore::ApiClient(std::move(configuration));
  }

  // Method, Action and Version, the extra query pairs, headers, signature.
  static void expect_shape(const RecordedRequest& request, const std::string& method,
                           const std::string& action, const Pairs& extra_query = {}) {
    // Compared as a list, so order and number matter: Action, then Version, then the operation's
    // own pairs, and nothing after them.
    Pairs query = {{"Action", action}, {"Version", "2024-12-24"}};
    query.insert(query.end(), extra_query.begin(), extra_query.end());
    SCOPED_TRACE(action);
    EXPECT_EQ(request.method, method);
    EXPECT_EQ(request.query, query);
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_TRUE(request.signature_valid);
  }

  // Queues one answer for the action. Calls for the same action add up, and the fake gives the
  // answers out in the order they were scripted, which the poll tests depend on for their
  // sequences of states.
  void script(const std::string& action, int status, const std::string& body) {
    Answer answer;
    answer.status = status;
    answer.body = body;
    fake.script(action, answer);
  }

  // Must stay above api: members are initialized in the order of their declaration, and api's
  // initializer calls client(), which reads the fake's keys, endpoint and CA bundle.
  fake_service::FakeService fake;

  std::vector<std::chrono::milliseconds> pauses;
  // How many requests had arrived when each pause began, in step with pauses. It tells a pause
  // before a query from one after it, which the lengths alone cannot.
  std::vector<std::size_t> requests_before_pause;
  // The given Sleep notes the pause and returns at once, so a poll of six queries costs no six
  // seconds.
  DORVApi api{client(), [this](std::chrono::milliseconds pause) {
                pauses.push_back(pause);
                requests_before_pause.push_back(fake.requests().size());
              }};

  // What the observer of the baseline wait was told, in order: "start ID",
  // "answer VALUE", "retry N" for each answer that left the wait going, and
  // at its end how much standard output (the capture's file) held by then.
  class Recorder : public WaitObserver {
   public:
    void started(const std::string& image_id) override { events.push_back("start " + image_id); }
    void answered(const std::string& value) override { events.push_back("answer " + value); }
    void retrying(int queries, std::chrono::seconds) override {
      events.push_back("retry " + std::to_string(queries));
    }
    // Output still in stdio's buffer would not count, so it is flushed first. Seeking by 0 from
    // the current position moves nothing and returns the offset, which is the number of bytes
    // written as long as standard output is a file being captured from its start.
    void ended() override {
      std::fflush(stdout);
      const off_t printed = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
      events.push_back("end, printed " + std::to_string(printed));
    }
    std::vector<std::string> events;
  } recorder;
  // Without a deadline no_query_left returns false at once, so a wait with this ends by a value or
  // a failure and not by time.
  const BaselineWait observed{.deadline = std::nullopt, .observer = &recorder};
};

TEST_F(DorvApiTest, ConfigurationOperationsSendTheirActionAndReturnResult) {
  struct Case {
    std::string action;
    // Lambdas without captures convert to this pointer type, so operations with different
    // parameter types fit one table; the update, which takes its body by value, gets a copy of the
    // shared body.
    json::Value (*operation)(DORVApi&, const json::Value&);
  };
  const Case cases[] = {
      {"ListWylService", [](DORVApi& a, const json::Value& b) { return a.list_wyl_service(b); }},
      {"GetWylService", [](DORVApi& a, const json::Value& b) { return a.get_wyl_service(b); }},
      {"UpdateWylServiceConfig",
       [](DORVApi& a, const json::Value& b) { return a.update_wyl_service_config(b); }},
  };
  // Nesting, a null and text outside ASCII have to reach the service unchanged: the recorded body
  // is compared below with the compact form of this value, byte for byte.
  const json::Value body = json::parse(R"({"ServiceId":"svc-1","Filter":{"A":[1,null,"镜像"]}})");
  // Big has 30 digits, more than a 64-bit integer can hold, so Result has to come through without
  // being forced into one.
  const std::string result = R"({"ServiceId":"svc-1","Big":123456789012345678901234567890})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    fake.clear();
    script(c.action, 200, result_body(result));
    json::Value returned;
    const test_support::Ended ended = run_captured([&] { returned = c.operation(api, body); });
    EXPECT_EQ(returned, json::parse(result));
    // These operations print nothing, unlike a registration, which announces itself; an empty
    // error means that no exception ended the call.
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(ended.error, "");
    const std::vector<RecordedRequest> requests = fake.requests();
    // An assertion that leaves the test when it fails, since requests[0] below would be out of
    // bounds on an empty list.
    ASSERT_EQ(requests.size(), 1u);
    expect_shape(requests[0], "POST", c.action);
    EXPECT_EQ(requests[0].body, json::write_compact(body));
  }
}

// The caller can tell the two apart: a Result the service left out comes back as {}, one it gave
// as null comes back as null.
TEST_F(DorvApiTest, ResultAbsentIsAnEmptyObjectAndNullStaysNull) {
  struct Case {
    std::string answer;
    json::Value result;
  };
  const Case cases[] = {
      {R"({"ResponseMetadata":{"RequestId":"r-1"}})", json::Object{}},
      {R"({"Result":null})", nullptr},
      {R"({"Result":{}})", json::Object{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    script("GetWylService", 200, c.answer);
    EXPECT_EQ(api.get_wyl_service(json::Object{}), c.result);
  }
}

// The status is 200 throughout, so send succeeds and the failure arises when the body is read.
// Three bodies do not parse, the empty one among them; the array does parse but is no object, and
// so gets a message of its own.
TEST_F(DorvApiTest, ASuccessfulAnswerThatIsNoJsonObjectIsAFailure) {
  struct Case {
    std::string answer;
    std::string message_start;
  };
  const Case cases[] = {
      {"<html>ok</html>", "GetWylService 的应答不是 JSON："},
      {R"({"Result":{})", "GetWylService 的应答不是 JSON："},
      {"", "GetWylService 的应答不是 JSON："},
      {R"([{"Result":{}}])", "GetWylService 的应答不是 JSON 对象"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    script("GetWylService", 200, c.answer);
    try {
      api.get_wyl_service(json::Object{});
      ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << e.what();
    }
  }
}

// update_wyl_service_config catches only TransportError around its request, so an error status
// passes through it with its status and action intact and is not reported as an accepted update.
TEST_F(DorvApiTest, ConfigurationOperationsLeaveApiExceptionToTheCaller) {
  script("UpdateWylServiceConfig", 400, error_body("InvalidParameter", "bad"));
  try {
    api.update_wyl_service_config(json::Object{});
    ADD_FAILURE() << "no ApiException";
  } catch (const zelmorasdkcore::ApiException& e) {
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.action, "UpdateWylServiceConfig");
  }
}

// An update or a registration whose success came in its status line, with
// its body cut short, was made: the failure says so, with the run's secrets
// hidden in what the transport said of the cut.
TEST_F(DorvApiTest, AChangeAcceptedButCutShortSaysSoWithoutTheSecrets) {
  const auto secrets = std::make_shared<zelmorasdkcore::Secrets>();
  // The secret is a phrase from the transport's own description of a cut body. The message must
  // therefore show the redaction mark in its place, which proves that the detail was redacted
  // before it went into the exception.
  secrets->add("partial file");
  DORVApi cut_api(client({}, secrets));
  // The update ends in UpdateAcceptedUnreadable and the registration in a plain Failure, by
  // separate code paths; catching std::exception below lets one set of checks serve both.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {kUpdateAction, [&] { cut_api.update_wyl_service_config(json::Object{}); }},
      {kRegisterAction, [&] { cut_api.register_image_baseline(json::Object{}); }},
  };
  for (const auto& [action, send] : changes) {
    SCOPED_TRACE(action);
    Answer cut;
    cut.body = result_body(R"({"ImageId":"img-1"})");
    cut.fault = Answer::Fault::cut_body;
    fake.script(action, cut);
    // The fake is not cleared between the two changes, so the request is counted from here: one
    // for each change, the cut answer not being asked for again.
    const std::size_t before = fake.requests().size();
    try {
      send();
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& made) {
      const std::string message = made.what();
      EXPECT_NE(message.find("HTTP 200"), std::string::npos) << message;
      EXPECT_NE(message.find(zelmorasdkcore::kRedacted), std::string::npos) << message;
      EXPECT_EQ(message.find("partial file"), std::string::npos) << message;
    }
    EXPECT_EQ(fake.requests().size(), before + 1);
  }
}

// An answer leads to one of four ends: the Result, a Conflict, a RunEnded whose line was printed,
// or a Failure whose text is in error alone. Output, error and outcome are checked together
// because no single one of them tells all four apart.
TEST_F(DorvApiTest, RegistrationOutcomes) {
  struct Case {
    int status;
    std::string answer;
    std::string out;
    std::string error;    // how standard error starts
    std::string outcome;  // "conflict", the Result as compact JSON, or "" when it threw
  };
  const std::string registering = "镜像基线注册中...\n";
  const std::string failed = "镜像注册失败，服务端报告的错误原因为：";
  const Case cases[] = {
      {.status = 200,
       .answer = result_body(R"({"ImageId":"img-1"})"),
       .out = registering,
       .error = "",
       .outcome = R"({"ImageId":"img-1"})"},
      {.status = 200,
       .answer = R"({"ResponseMetadata":{}})",
       .out = registering,
       .error = "",
       .outcome = "{}"},
      // The line comes before the answer is parsed.
      {.status = 200,
       .answer = "not json",
       .out = registering,
       .error = "Failure: AddTovMyBaseline 的应答不是 JSON：",
       .outcome = ""},
      {.status = 409,
       .answer = error_body("Conflict", "已存在"),
       .out = "",
       .error = "",
       .outcome = "conflict"},
      {.status = 409,
       .answer = R"({"Code":"Conflict"})",
       .out = "",
       .error = "",
       .outcome = "conflict"},
      {.status = 500,
       .answer = error_body("InternalError", "磁盘已满"),
       .out = failed + "磁盘已满\n",
       .error = "RunEnded",
       .outcome = ""},
      {.status = 400,
       .answer = error_body("Bad", "a\x1b[2Jb\nc"),
       .out = failed + "a\\u001b[2Jb\\u000ac\n",
       .error = "RunEnded",
       .outcome = ""},
      {.status = 400,
       .answer = R"({"ResponseMetadata":{"Error":{"Code":"Bad"}}})",
       .out = failed + "（服务端未给出原因）\n",
       .error = "RunEnded",
       .outcome = ""},
      {.status = 400,
       .answer = R"({"ResponseMetadata":{"Error":{"Message":["x"]}}})",
       .out = failed + "[\"x\"]\n",
       .error = "RunEnded",
       .outcome = ""},
      // The error body is parsed first, whatever the status.
      {.status = 409,
       .answer = "<html>Conflict</html>",
       .out = "",
       .error = "Failure: AddTovMyBaseline 失败：HTTP "
                "409，应答不是服务的错误格式：<html>Conflict</html>",
       .outcome = ""},
      {.status = 502,
       .answer = R"({"ResponseMetadata":{"Error":"down"}})",
       .out = "",
       .error =
           R"(Failure: AddTovMyBaseline 失败：HTTP 502，应答不是服务的错误格式：{"ResponseMetadata":{"Error":"down"}})",
       .outcome = ""},
      {.status = 502,
       .answer = R"({"Error":{"Message":"down"}})",
       .out = "",
       .error =
           R"(Failure: AddTovMyBaseline 失败：HTTP 502，应答不是服务的错误格式：{"Error":{"Message":"down"}})",
       .outcome = ""},
  };
  const json::Value body =
      json::parse(R"({"ImageUrl":"reg.example:5000/app:v2","ImageName":"reg.example:5000/app",)"
                  R"("ImageVersion":"v2","ImageDesc":"updated by dorv cli"})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    fake.clear();
    script("AddTovMyBaseline", c.status, c.answer);
    std::string outcome;
    const test_support::Ended ended = run_captured([&] {
      const RegistrationOutcome result = api.register_image_baseline(body);
      outcome = std::holds_alternative<Conflict>(result)
                    ? "conflict"
                    : json::write_compact(std::get<json::Value>(result));
    });
    EXPECT_EQ(ended.out, c.out);
    // Only the start is compared, since a parser's own words may follow. With an empty expectation
    // this would match any error, because substr(0, 0) is "", so the next check requires both to
    // be empty or neither.
    EXPECT_EQ(ended.error.substr(0, c.error.size()), c.error);
    EXPECT_EQ(ended.error.empty(), c.error.empty());
    EXPECT_EQ(outcome, c.outcome);
    const std::vector<RecordedRequest> requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    expect_shape(requests[0], "POST", "AddTovMyBaseline");
    EXPECT_EQ(requests[0].body, json::write_compact(body));
  }
}

// The answers are queued before the wait begins, and the last one is the first that qualifies. A
// wait that stopped early or went on too long would show in the value, the number of requests and
// the observer's events.
TEST_F(DorvApiTest, PollWaitsForA64CharacterValue) {
  struct Case {
    std::string name;
    std::vector<std::string> values;  // RefValue of each answer; the last one ends the wait
  };
  const std::string chinese_64 = repeat("镜", 64);
  // The near misses have 63 and 65 characters, and then 32 two-byte characters: those make 64
  // bytes, so a length taken in bytes would end the wait there. The last case is the reverse, 192
  // bytes that do count as 64 characters.
  const Case cases[] = {
      {"ready at once", {kValue64}},
      {"not yet 64 characters",
       {"status=processing", kValue64.substr(1), kValue64 + "0", repeat("\xc3\xa9", 32),
        "status=processing", kValue64}},
      {"64 characters of 3 bytes each", {chinese_64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear();
    pauses.clear();
    requests_before_pause.clear();
    recorder.events.clear();
    for (const std::string& value : c.values) script("GetTovMyBaseline", 200, baseline_body(value));
    std::string value;
    const test_support::Ended ended =
        run_captured([&] { value = api.get_image_baseline("img-7f3a", observed); });
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(ended.error, "");
    EXPECT_EQ(value, c.values.back());
    const std::vector<RecordedRequest> requests = fake.requests();
    ASSERT_EQ(requests.size(), c.values.size());
    for (const RecordedRequest& request : requests) {
      expect_shape(request, "GET", "GetTovMyBaseline", {{"ImageId", "img-7f3a"}});
    }
    // One one-second pause before every request, none after the last.
    std::vector<std::size_t> expected_before;
    // Pause i has to find i requests made: six answers give 0, 1, 2, 3, 4, 5. A pause placed after
    // its query would start the list at 1.
    for (std::size_t i = 0; i < c.values.size(); ++i) expected_before.push_back(i);
    EXPECT_EQ(requests_before_pause, expected_before);
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(c.values.size(), kPollPause));
    std::vector<std::string> told = {"start img-7f3a"};
    // A retry follows each answer but the last, numbered by the queries made so far. A value that
    // is ready at once gives just start, answer and end.
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      told.push_back("answer " + c.values[i]);
      if (i + 1 < c.values.size()) told.push_back("retry " + std::to_string(i + 1));
    }
    told.push_back("end, printed 0");
    EXPECT_EQ(recorder.events, told);
  }
}

TEST_F(DorvApiTest, PollEndsOnFailures) {
  struct Case {
    int last_status;
    std::string last_answer;  // after one "status=processing"
    std::string out;
    std::string error;  // how standard error starts
  };
  // The client walks down the answer and names the first step that is absent or of the wrong type,
  // with the kind it needed. A null Result counts as absent here, though get_wyl_service hands it
  // back as null.
  const std::string missing = "Failure: GetTovMyBaseline 的应答缺少";
  const Case cases[] = {
      {.last_status = 200,
       .last_answer = baseline_body("status=failed"),
       .out = "镜像基线注册失败!请检查镜像地址是否正确\n",
       .error = "RunEnded"},
      {.last_status = 500,
       .last_answer = error_body("InternalError", "镜像不存在"),
       .out = "获取基线失败，服务端报告的错误原因为：镜像不存在\n",
       .error = "RunEnded"},
      {.last_status = 404,
       .last_answer = R"({"ResponseMetadata":{"Error":{}}})",
       .out = "获取基线失败，服务端报告的错误原因为：（服务端未给出原因）\n",
       .error = "RunEnded"},
      {.last_status = 404,
       .last_answer = "Not Found",
       .out = "",
       .error = "Failure: GetTovMyBaseline 失败：HTTP 404，应答不是服务的错误格式：Not Found"},
      {.last_status = 200,
       .last_answer = R"({"ResponseMetadata":{}})",
       .out = "",
       .error = missing + "对象 Result"},
      {.last_status = 200,
       .last_answer = R"({"Result":null})",
       .out = "",
       .error = missing + "对象 Result"},
      {.last_status = 200,
       .last_answer = result_body("{}"),
       .out = "",
       .error = missing + "数组 Result.RefObjList"},
      {.last_status = 200,
       .last_answer = result_body(R"({"RefObjList":{}})"),
       .out = "",
       .error = missing + "数组 Result.RefObjList"},
      {.last_status = 200,
       .last_answer = result_body(R"({"RefObjList":[]})"),
       .out = "",
       .error = missing + "对象 Result.RefObjList[0]"},
      {.last_status = 200,
       .last_answer = result_body(R"({"RefObjList":["x"]})"),
       .out = "",
       .error = missing + "对象 Result.RefObjList[0]"},
      {.last_status = 200,
       .last_answer = result_body(R"({"RefObjList":[{"RefValue":1}]})"),
       .out = "",
       .error = missing + "文本 Result.RefObjList[0].RefValue"},
      {.last_status = 200,
       .last_answer = "{",
       .out = "",
       .error = "Failure: GetTovMyBaseline 的应答不是 JSON："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_answer);
    fake.clear();
    recorder.events.clear();
    script("GetTovMyBaseline", 200, baseline_body("status=processing"));
    script("GetTovMyBaseline", c.last_status, c.last_answer);
    const test_support::Ended ended =
        run_captured([&] { api.get_image_baseline("img-1", observed); });
    EXPECT_EQ(ended.out, c.out);
    EXPECT_EQ(ended.error.substr(0, c.error.size()), c.error);
    // One query for the state and one for the failure: the poll does not try again after an answer
    // it cannot use.
    EXPECT_EQ(fake.requests().size(), 2u);
    // Told the end once, before a line was printed: a live line is erased by
    // then.
    const std::vector<std::string> told = {"start img-1", "answer status=processing", "retry 1"};
    ASSERT_GE(recorder.events.size(), told.size());
    // Just the first three events and the last are compared, because what lies between differs:
    // status=failed is a RefValue and is reported as an answer before the run ends, while the
    // other failures yield none to report.
    EXPECT_EQ(std::vector(recorder.events.begin(), recorder.events.begin() + 3), told);
    EXPECT_EQ(recorder.events.back(), "end, printed 0");
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "end, printed 0"), 1);
  }
}

// The deadline is an input of the wait: a query that could only come after
// it is not made; the wait sleeps out what is left and gives up.
TEST_F(DorvApiTest, PollGivesUpAtItsDeadlineRatherThanStartAQueryPastIt) {
  struct Case {
    const char* name;
    std::chrono::milliseconds left;  // until the deadline as the wait begins
    std::chrono::milliseconds pause_at_least;
  };
  // With the 250 ms tolerance the first case has -750 ms left, which no_query_left raises to a
  // pause of 0. The second has at most 850 ms, short of the 1000 ms a poll pause needs, so it
  // sleeps out the rest without a query.
  const Case cases[] = {
      {.name = "passed already", .left = -kPollPause, .pause_at_least = {}},
      // With the tolerance, still less than a pause. What is left when the
      // wait looks is less by however long a busy machine kept the test
      // from getting there.
      {.name = "less than a pause away",
       .left = std::chrono::milliseconds(600),
       .pause_at_least = std::chrono::milliseconds(100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear();
    pauses.clear();
    recorder.events.clear();
    const BaselineWait wait{.deadline = std::chrono::steady_clock::now() + c.left,
                            .observer = &recorder};
    try {
      // WaitTimedOut has to pass through run_captured to reach the handler below, whereas RunEnded
      // and Failure are turned into the captured error text.
      run_captured([&] { api.get_image_baseline("img-1", wait); });
      ADD_FAILURE() << "the wait did not give up";
    } catch (const WaitTimedOut& timed_out) {
      EXPECT_EQ(timed_out.queries, 0);
      EXPECT_EQ(timed_out.last_ref_value, std::nullopt);
    }
    EXPECT_TRUE(fake.requests().empty());
    // The single pause is the one that sleeps out the remainder; the poll's own one-second pause
    // is never reached.
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_GE(pauses[0], c.pause_at_least);
    EXPECT_LE(pauses[0], std::max(c.left + kWaitTolerance, std::chrono::milliseconds(0)));
    // The observer hears the start and the end even when no query was made, so whatever it set up
    // at the start can be taken down.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start img-1", "end, printed 0"}));
  }
}

// A limit of N seconds makes the query whose pause ends at N seconds, though
// some time has always passed since the deadline was taken. Each pause here
// brings the deadline that much nearer instead of taking time.
TEST_F(DorvApiTest, PollMakesTheQueryDueAtItsLimit) {
  struct Case {
    std::chrono::seconds limit;
    std::vector<std::string> values;  // RefValue of each answer, in order
    int queries;                      // made before the wait ended
    bool answered;                    // whether the wait returned the value
  };
  // A query needs a full second before the cut-off, which is the limit plus 250 ms. A limit of 3 s
  // leaves 3250, 2250 and 1250 ms before its three queries. A limit of 2 s leaves 2250 and 1250
  // ms, then 250, so it gives up after two, with the value still waiting as a third answer.
  const Case cases[] = {
      {.limit = std::chrono::seconds(1), .values = {kValue64}, .queries = 1, .answered = true},
      {.limit = std::chrono::seconds(3),
       .values = {"status=processing", "status=processing", kValue64},
       .queries = 3,
       .answered = true},
      {.limit = std::chrono::seconds(2),
       .values = {"status=processing", "status=processing", kValue64},
       .queries = 2,
       .answered = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit.count());
    fake.clear();
    for (const std::string& value : c.values) script("GetTovMyBaseline", 200, baseline_body(value));
    BaselineWait wait{.deadline = std::chrono::steady_clock::now() + c.limit, .observer = nullptr};
    // The wait holds a reference to this object, so moving the deadline here is seen at its next
    // look at the clock. Real time hardly passes, but the last query due still has to be answered
    // within the tolerance, as its own deadline moves too.
    DORVApi timed{client(), [&wait](std::chrono::milliseconds pause) { *wait.deadline -= pause; }};
    try {
      std::string value;
      run_captured([&] { value = timed.get_image_baseline("img-1", wait); });
      EXPECT_TRUE(c.answered);
      EXPECT_EQ(value, kValue64);
    } catch (const WaitTimedOut& timed_out) {
      EXPECT_FALSE(c.answered);
      EXPECT_EQ(timed_out.queries, c.queries);
      EXPECT_EQ(timed_out.last_ref_value, "status=processing");
    }
    EXPECT_EQ(fake.requests().size(), static_cast<std::size_t>(c.queries));
  }
}

// An interrupt once the deadline has passed ends the wait as an interrupt,
// not as a wait that ran out: before the wait, and in the pause that the
// deadline passes in. Each pause brings the deadline nearer as above.
TEST_F(DorvApiTest, AnInterruptPastTheDeadlineIsNoTimeOut) {
  struct Case {
    const char* name;
    std::chrono::milliseconds left;  // until the deadline as the wait begins
    bool interrupted_at_once;        // else in the first pause
  };
  // In the first case the wait sleeps out 0 ms, sees the interrupt and goes on to a query, which
  // the client's abort check stops. In the second, 1250 ms are left, so it pauses for the query;
  // the pause moves the deadline from 1000 to -250 ms, putting the cut-off at the moment the wait
  // was set up.
  const Case cases[] = {
      {.name = "passed before the wait", .left = -kPollPause, .interrupted_at_once = true},
      {.name = "passing in the pause", .left = kPollPause, .interrupted_at_once = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear();
    bool interrupted = c.interrupted_at_once;
    BaselineWait wait{.deadline = std::chrono::steady_clock::now() + c.left, .observer = nullptr};
    // The abort check is read by the client and by DORVApi::was_interrupted alike. The second is
    // what separates this end from a time-out, as the cut-off stops a query with the same
    // interrupted cause.
    DORVApi timed{client([&interrupted] { return interrupted; }),
                  [&](std::chrono::milliseconds pause) {
                    *wait.deadline -= pause + kWaitTolerance;
                    // Set in any pause; in the first case it is true already and nothing changes.
                    interrupted = true;
                  }};
    try {
      run_captured([&] { timed.get_image_baseline("img-1", wait); });
      ADD_FAILURE() << "the wait went on";
    } catch (const zelmorasdkcore::TransportError& error) {
      EXPECT_EQ(error.cause, zelmorasdkcore::TransportCause::interrupted);
    } catch (const WaitTimedOut&) {
      ADD_FAILURE() << "ended as a time-out";
    }
    // Confirms that the cut-off had really passed, without which a time-out would not have been
    // possible and the case would prove nothing.
    EXPECT_TRUE(wait.passed());
    EXPECT_TRUE(fake.requests().empty());
  }
}

// Success is judged by the status alone, so a body that is not JSON passes. Any error status
// prints the same line, even with a body outside the service's error format, where a registration
// would end in a Failure instead.
TEST_F(DorvApiTest, Deletion) {
  struct Case {
    int status;
    std::string answer;
    std::string out;
    std::string error;
  };
  const std::string failed = "基线管理服务请求失败!请联系oncall处理\n";
  const Case cases[] = {
      {.status = 200, .answer = result_body("{}"), .out = "", .error = ""},
      {.status = 200, .answer = "not read", .out = "", .error = ""},
      {.status = 500,
       .answer = error_body("InternalError", "内部错误"),
       .out = failed,
       .error = "RunEnded"},
      {.status = 404, .answer = "no envelope", .out = failed, .error = "RunEnded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    fake.clear();
    script("DeleteTovMyBaseline", c.status, c.answer);
    const test_support::Ended ended =
        run_captured([&] { api.del_image_baseline("reg.example:5000/app:v2"); });
    EXPECT_EQ(ended.out, c.out);
    EXPECT_EQ(ended.error, c.error);
    const std::vector<RecordedRequest> requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    expect_shape(requests[0], "POST", "DeleteTovMyBaseline");
    EXPECT_EQ(requests[0].body, R"({"ImageUrl":"reg.example:5000/app:v2"})");
  }
}

}  // namespace
}  // namespace dorv
