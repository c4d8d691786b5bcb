/*
 * Checks the status and wording of a run's end, mostly against tables of cases. The first test
 * feeds an exception, a RunState and a signal through run_end_of and with_last_line, chained as
 * the entry chains them, and compares the status and the last line. The other two call
 * lines_to_look directly with a bare status. state_after builds the states by replaying changes,
 * and kSecret is put into inputs where hiding has to show in the result.
 */
#include "cli/run_ending.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "api/dorv_api.h"
#include "json/value.h"
#include "zelmorasdkcore/redaction.h"

namespace dorv {
namespace {

using Change = RunState::Change;
using Outcome = RunState::Outcome;

// Where the service stands after the changes, each settled as given, in order.
RunState state_after(std::initializer_list<std::pair<Change, Outcome>> changes) {
  RunState state;
  // Each change is started and settled before the next one starts, so the order of the list is the
  // order in which the state sees them.
  for (const auto& [change, outcome] : changes) {
    state.started(change);
    state.settle(change, outcome);
  }
  return state;
}

zelmorasdkcore::TransportError no_answer(zelmorasdkcore::TransportCause cause) {
  // The endpoint and the detail are fixed and only the cause varies, so the expected lines differ
  // just in what follows these two.
  return {"https://127.0.0.1:8443", cause, "Couldn't connect to server"};
}

constexpr char kSecret[] = "Sk0123456789abcdefSECRET";

// Each row runs through both functions, so it pins the handler chosen in diagnosis, the branch
// taken in with_last_line and the punctuation between the parts. A new handler or a changed phrase
// needs its row here.
TEST(RunEnding, EachEndingHasItsStatusAndLastLine) {
  using zelmorasdkcore::TransportCause;
  const RunState untouched;
  const RunState registered = state_after({{Change::registration, Outcome::made}});
  // An unknown registration makes unknown_outcome non-empty, which is what draws the 注意： line
  // beside the run's own line in OwnLineWithAChangeUnknown.
  const RunState registration_unknown = state_after({{Change::registration, Outcome::unknown}});
  // The registration made here goes unmentioned in the expected lines: both standing and
  // unknown_outcome speak of the update alone, as 配置更新请求已发出，结果未知.
  const RunState update_unknown =
      state_after({{Change::registration, Outcome::made}, {Change::update, Outcome::unknown}});
  // An update that was made does not turn a later failure into a success: OutputLostOnceUpdated
  // still ends with failure, and its line adds that the configuration was updated.
  const RunState updated =
      state_after({{Change::registration, Outcome::made}, {Change::update, Outcome::made}});
  // The rows use designated initializers, which C++ accepts only in declaration order, so
  // reordering these fields breaks them. The defaults let a row omit the exception, the signal and
  // the last line; each row gives its state and status.
  struct Case {
    const char* name;
    std::exception_ptr ended = nullptr;  // null: the command returned
    RunState state;
    int signal = 0;
    ExitStatus status;
    std::string last_line = "";  // "" for none
  };
  // Takes the error by value, so the pointer holds exactly the type named in the row and the order
  // of the handlers is put to the test. Even an int passes, as in the Unknown row.
  const auto thrown = [](auto error) { return std::make_exception_ptr(error); };
  // To trace one row: FailureOnceRegistered is caught as Failure, with_standing joins its message
  // and the standing with ；, and with_last_line puts 错误： in front. A RunEnded built without a
  // status is expected to end as refused, while the others name theirs.
  const Case cases[] = {
      {.name = "Returned", .state = updated, .status = ExitStatus::success, .last_line = ""},
      // The tool's own line was printed where it was thrown, with its status.
      {.name = "OwnLine",
       .ended = thrown(RunEnded("镜像基线注册失败：x")),
       .state = untouched,
       .status = ExitStatus::refused},
      {.name = "OwnLineWithAChangeUnknown",
       .ended = thrown(RunEnded("基线管理服务请求失败!请联系oncall处理")),
       .state = registration_unknown,
       .status = ExitStatus::refused,
       .last_line = "注意：基线注册请求已发出，结果未知"},
      {.name = "WaitTimedOut",
       .ended = thrown(RunEnded("等待基线值超时", ExitStatus::timed_out)),
       .state = registered,
       .status = ExitStatus::timed_out},
      {.name = "BaselineRequired",
       .ended = thrown(RunEnded("未注册新的基线，配置更新未发送", ExitStatus::baseline_required)),
       .state = untouched,
       .status = ExitStatus::baseline_required},
      // A failure of the tool's own says where the service stands once
      // anything was done there; the line hides the secret key and stays one line.
      {.name = "Failure",
       .ended = thrown(Failure("GetWylService 的应答不是 JSON 对象")),
       .state = untouched,
       .status = ExitStatus::failure,
       .last_line = "错误：GetWylService 的应答不是 JSON 对象"},
      {.name = "FailureOnceRegistered",
       .ended = thrown(Failure("AddTovMyBaseline 的应答缺少文本或整数 Result.ImageId")),
       .state = registered,
       .status = ExitStatus::failure,
       .last_line = "错误：AddTovMyBaseline 的应答缺少文本或整数 Result.ImageId；"
                    "镜像基线已注册，服务配置未更新"},
      {.name = "SettingWithTheSecretAndALineBreak",
       .ended = thrown(zelmorasdkcore::ConfigurationError(
           {"ZELMORA_ENDPOINT ", zelmorasdkcore::quoted(std::string("echo ") + kSecret + "\nnext"),
            " 不是地址"})),
       .state = untouched,
       .status = ExitStatus::failure,
       .last_line = "错误：配置无法使用：ZELMORA_ENDPOINT 'echo <redacted>\\x0Anext' 不是地址"},
      {.name = "UpdateAcceptedUnreadable",
       .ended =
           thrown(UpdateAcceptedUnreadable("服务已接受配置更新（HTTP 204），但其应答无法读取")),
       .state = updated,
       .status = ExitStatus::failure,
       .last_line = "错误：服务已接受配置更新（HTTP 204），但其应答无法读取"},
      {.name = "OutputLostOnceUpdated",
       .ended = thrown(OutputLost()),
       .state = updated,
       .status = ExitStatus::failure,
       .last_line = "错误：无法写入标准输出；服务配置已更新"},
      // An error answer says where the service stands only when an attempt
      // may have made the change it refuses.
      {.name = "ErrorAnswer",
       .ended =
           thrown(zelmorasdkcore::ApiException("UpdateWylServiceConfig", 502, "<html>x</html>")),
       .state = registered,
       .status = ExitStatus::failure,
       .last_line = "错误：UpdateWylServiceConfig 失败：HTTP 502：<html>x</html>"},
      {.name = "ErrorAnswerWithTheUpdateUnknown",
       .ended =
           thrown(zelmorasdkcore::ApiException("UpdateWylServiceConfig", 502, "<html>x</html>")),
       .state = update_unknown,
       .status = ExitStatus::failure,
       .last_line = "错误：UpdateWylServiceConfig 失败：HTTP 502：<html>x</html>；"
                    "配置更新请求已发出，结果未知"},
      // No answer: the endpoint, the cause, where to look, then what is
      // unknown or else where the service stands.
      {.name = "NoAnswer",
       .ended = thrown(no_answer(TransportCause::no_connection)),
       .state = untouched,
       .status = ExitStatus::failure,
       .last_line =
           "错误：请求 https://127.0.0.1:8443 失败：Couldn't connect to server；共尝试 2 次"},
      {.name = "NoAnswerOnceRegistered",
       .ended = thrown(no_answer(TransportCause::network)),
       .state = registered,
       .status = ExitStatus::failure,
       .last_line = "错误：请求 https://127.0.0.1:8443 失败：Couldn't connect to server；"
                    "镜像基线已注册，服务配置未更新"},
      {.name = "NoAnswerWithTheUpdateUnknown",
       .ended = thrown(no_answer(TransportCause::no_connection)),
       .state = update_unknown,
       .status = ExitStatus::failure,
       .last_line = "错误：请求 https://127.0.0.1:8443 失败：Couldn't connect to server；共尝试 2 "
                    "次；配置更新请求已发出，结果未知"},
      // The errors of other layers in the tool's own words.
      {.name = "Configuration",
       .ended = thrown(zelmorasdkcore::ConfigurationError(
           {"ZELMORA_MAX_ATTEMPTS ", zelmorasdkcore::quoted("x")})),
       .state = untouched,
       .status = ExitStatus::failure,
       .last_line = "错误：配置无法使用：ZELMORA_MAX_ATTEMPTS 'x'"},
      {.name = "TransportSetup",
       .ended = thrown(zelmorasdkcore::TransportSetupError("curl_easy_init")),
       .state = untouched,
       .status = ExitStatus::failure,
       .last_line = "错误：无法初始化 libcurl"},
      {.name = "Call",
       .ended = thrown(zelmorasdkcore::CallError("files")),
       .state = untouched,
       .status = ExitStatus::failure,
       .last_line = "错误：内部故障：SDK 调用的参数不受支持"},
      {.name = "JsonType",
       .ended = thrown(json::TypeError("not an object")),
       .state = registered,
       .status = ExitStatus::failure,
       .last_line = "错误：内部故障：JSON 值的类型不符"},
      {.name = "CommandTree",
       .ended = thrown(CLI::OptionAlreadyAdded("--ak")),
       .state = untouched,
       .status = ExitStatus::failure,
       .last_line = "错误：内部故障：命令行的定义有误"},
      {.name = "Memory",
       .ended = thrown(std::bad_alloc()),
       .state = untouched,
       .status = ExitStatus::failure,
       .last_line = "错误：内存不足"},
      {.name = "Unknown",
       .ended = thrown(42),
       .state = untouched,
       .status = ExitStatus::failure,
       .last_line = "错误：未知故障"},
      // A signal's status, and where the service stands instead of how the
      // request failed; a run that succeeded all the same did.
      {.name = "HangupAfterAFailure",
       .ended = thrown(no_answer(TransportCause::interrupted)),
       .state = registration_unknown,
       .signal = SIGHUP,
       .status = ExitStatus::hangup,
       .last_line = "中断：基线注册请求已发出，结果未知，服务配置未更新"},
      {.name = "InterruptAfterTheOwnLine",
       .ended = thrown(RunEnded("镜像基线注册失败：x")),
       .state = untouched,
       .signal = SIGINT,
       .status = ExitStatus::interrupt,
       .last_line = "中断：服务未作任何更改"},
      {.name = "TerminateOnceRegistered",
       .ended = thrown(Failure("x")),
       .state = registered,
       .signal = SIGTERM,
       .status = ExitStatus::terminate,
       .last_line = "中断：镜像基线已注册，服务配置未更新"},
      {.name = "SignalAfterSuccess",
       .state = updated,
       .signal = SIGINT,
       .status = ExitStatus::success},
  };
  auto secrets = std::make_shared<zelmorasdkcore::Secrets>();
  secrets->add(kSecret);
  // Answers for one cause only, so the rows cover a hint and an empty one. With no_connection the
  // hint sits between the detail and any unknown outcome; with network no stray ； may appear in
  // its place.
  const WhereToLook where_to_look = [](const zelmorasdkcore::TransportError& error) {
    return error.cause == TransportCause::no_connection ? std::string("共尝试 2 次") : "";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same state goes to both calls: the first uses it for the diagnosis, the second for the
    // signal and 注意： lines. In HangupAfterAFailure the first yields failure and the request's
    // text, and the second replaces them with hangup and the 中断： line.
    const RunEnding ending =
        with_last_line(run_end_of(c.ended, c.state, *secrets, where_to_look), c.state, c.signal);
    // end.message, which the report uses, is checked just as far as it shows up in the last line.
    EXPECT_EQ(ending.end.status, c.status);
    EXPECT_EQ(ending.last_line, c.last_line);
  }
}

// After an ending that left the service changed but not as asked, or unknown,
// the commands to look with; none after a success, a run that changed
// nothing, or one whose update was made.
TEST(LinesToLook, NameTheServiceAndTheBaselineOnceKnown) {
  const RunState untouched;
  const RunState registered = state_after({{Change::registration, Outcome::made}});
  // The deletion was made, so the service has changed although the registration was refused, and
  // the service line is still owed.
  const RunState deleted_then_refused =
      state_after({{Change::deletion, Outcome::made}, {Change::registration, Outcome::refused}});
  const RunState update_unknown =
      state_after({{Change::registration, Outcome::made}, {Change::update, Outcome::unknown}});
  const RunState updated =
      state_after({{Change::registration, Outcome::made}, {Change::update, Outcome::made}});
  const std::string service = "查看：dorv wyl describe-service svc-1";
  const std::string baseline = "查看：dorv wyl describe-baseline img-1";
  // Unlike the first table, these rows are positional: a field inserted in the middle shifts the
  // values after it.
  struct Case {
    const char* name;
    ExitStatus status;
    RunState state;
    std::optional<std::string> image_id;
    std::vector<std::string> lines;
  };
  // Once lines are owed, the baseline line depends on the id alone: RefusedAfterTheRegistration
  // has a registration made but no image id, so just the service line is expected.
  const Case cases[] = {
      {"Success", ExitStatus::success, updated, "img-1", {}},
      {"FailedBeforeAnyChange", ExitStatus::failure, untouched, std::nullopt, {}},
      {"InterruptedBeforeAnyChange", ExitStatus::interrupt, untouched, std::nullopt, {}},
      {"UpdateMadeThenOutputLost", ExitStatus::failure, updated, "img-1", {}},
      {"TimedOut", ExitStatus::timed_out, registered, "img-1", {service, baseline}},
      {"Interrupted", ExitStatus::terminate, registered, "img-1", {service, baseline}},
      {"RefusedAfterTheRegistration", ExitStatus::refused, registered, std::nullopt, {service}},
      {"UpdateUnknown", ExitStatus::failure, update_unknown, "img-1", {service, baseline}},
      {"BaselineRequired",
       ExitStatus::baseline_required,
       deleted_then_refused,
       std::nullopt,
       {service}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty Secrets hides nothing, and svc-1 and img-1 need no quotes, so the ids come back as
    // given.
    EXPECT_EQ(lines_to_look({.status = c.status}, c.state, "svc-1", c.image_id,
                            zelmorasdkcore::Secrets()),
              c.lines);
  }
}

// An id goes into the command as the shell reads it back, on one line and
// without the key.
TEST(LinesToLook, QuoteTheIdsAndHideTheKey) {
  zelmorasdkcore::Secrets secrets;
  secrets.add(kSecret);
  // The state has to be touched and the update not made, or lines_to_look would return nothing to
  // compare.
  const RunState registered = state_after({{Change::registration, Outcome::made}});
  EXPECT_EQ(lines_to_look({.status = ExitStatus::timed_out}, registered,
                          std::string("svc 1;") + kSecret, "img'1\n", secrets),
            (std::vector<std::string>{"查看：dorv wyl describe-service 'svc 1;<redacted>'",
                                      "查看：dorv wyl describe-baseline 'img'\\''1\\u000a'"}));
}

}  // namespace
}  // namespace dorv
