/*
 * Turns the exception that ended a run into a status and a message, then into the last line for
 * standard error. run_end_of separates an ending the run worded itself from a failure, which
 * diagnosis matches against a chain of handlers. with_last_line then lets a signal, the failure or
 * an unknown outcome choose the line, in that order, and lines_to_look reads the end so settled.
 * The same RunState passes through unchanged and supplies the phrases on where the service stands.
 */
#include "cli/run_ending.h"

#include <CLI/CLI.hpp>
#include <new>
#include <optional>
#include <utility>

#include "api/api_errors.h"
#include "api/dorv_api.h"
#include "cli/command_tree.h"
#include "console/console.h"
#include "console/exit_status.h"
#include "console/run_end.h"
#include "json/value.h"

namespace dorv {

namespace {

// A failure of the tool's own, and where the service stands once anything
// was done there: lost lines or an answer it cannot use are no lost change.
std::string with_standing(const std::string& message, const RunState& state) {
  return message + (state.untouched() ? "" : "；" + state.standing());
}

// No answer came: what a change it was to make may have done, else where the
// service stands, e.g. after a request that could not go out.
std::string transport_failure(const zelmorasdkcore::TransportError& error, const RunState& state,
                              const zelmorasdkcore::Secrets& secrets,
                              const WhereToLook& where_to_look) {
  const std::string hint = where_to_look ? where_to_look(error) : "";
  const std::string failed = "请求 " + secrets.redact(error.endpoint) + " 失败：" +
                             secrets.redact(error.detail) + (hint.empty() ? "" : "；" + hint);
  // An unknown outcome takes the place of the standing, so this function adds one of the two, not
  // both. After a registration made and an update still unknown, the line ends in 配置更新请求已发出，结果未知.
  const std::string unknown = state.unknown_outcome();
  return unknown.empty() ? with_standing(failed, state) : failed + "；" + unknown;
}

// An error answer to a request that changes something, after an attempt
// that may have made the change, says nothing of what it did.
std::string api_failure(const zelmorasdkcore::ApiException& error, const RunState& state,
                        const zelmorasdkcore::Secrets& secrets) {
  const std::string described = describe_api_exception(error, secrets);
  return state.unknown_outcome().empty() ? described : with_standing(described, state);
}

std::string diagnosis(const std::exception_ptr& failure, const RunState& state,
                      const zelmorasdkcore::Secrets& secrets, const WhereToLook& where_to_look) {
  // The first handler that matches wins. The one for UpdateAcceptedUnreadable stands before
  // Failure's so that its message goes out without a standing added, though the state is no longer
  // untouched by then.
  try {
    std::rethrow_exception(failure);
  } catch (const UpdateAcceptedUnreadable& error) {
    return error.what();  // it says the update was accepted
  } catch (const Failure& error) {
    return with_standing(error.what(), state);
  } catch (const zelmorasdkcore::ApiException& error) {
    return api_failure(error, state, secrets);
  } catch (const zelmorasdkcore::TransportError& error) {
    return transport_failure(error, state, secrets, where_to_look);
  } catch (const zelmorasdkcore::ConfigurationError& error) {
    return "配置无法使用：" + error.message(secrets);
  } catch (const zelmorasdkcore::TransportSetupError&) {
    return "无法初始化 libcurl";
  } catch (const zelmorasdkcore::CallError&) {
    return "内部故障：SDK 调用的参数不受支持";
  } catch (const json::TypeError&) {
    return "内部故障：JSON 值的类型不符";
  } catch (const CLI::Error&) {
    return "内部故障：命令行的定义有误";
  } catch (const std::bad_alloc&) {
    return "内存不足";
  } catch (...) {
    return "未知故障";
  }
}

}  // namespace

RunEnd run_end_of(const std::exception_ptr& ended, const RunState& state,
                  const zelmorasdkcore::Secrets& secrets, const WhereToLook& where_to_look) {
  // Must come first: rethrowing a null exception_ptr is undefined behaviour.
  if (!ended) return {};
  try {
    std::rethrow_exception(ended);
  } catch (const RunEnded& own_line) {
    return {.status = own_line.status(), .message = own_line.line()};
  } catch (...) {
    // diagnosis rethrows the same pointer a second time, which works because ended keeps the
    // exception alive.
    return {.status = ExitStatus::failure,
            .message = diagnosis(ended, state, secrets, where_to_look)};
  }
}

RunEnding with_last_line(RunEnd end, const RunState& state, int signal) {
  // Success outranks a signal: a run that finished its work keeps its status even if SIGINT came.
  // With signal 0 there is no status to take, and the checks below decide.
  if (const std::optional<ExitStatus> signalled = interrupted_by(signal);
      signalled && end.status != ExitStatus::success) {
    const std::string line = state.interrupted_line();
    return {.end = {.status = *signalled, .message = line, .elapsed = end.elapsed},
            .last_line = line};
  }
  if (end.status == ExitStatus::failure) {
    // The escaped text goes back into end, so the report and the terminal line carry the same
    // message. A failure without a message is treated as an empty one.
    end.message = escape_control(end.message.value_or(""));
    // end is copied here, not moved: .last_line is evaluated after .end and still reads
    // end.message.
    return {.end = end, .last_line = "错误：" + *end.message};
  }
  if (const std::string unknown = state.unknown_outcome();
      end.status != ExitStatus::success && !unknown.empty()) {
    return {.end = std::move(end), .last_line = "注意：" + unknown};
  }
  return {.end = std::move(end), .last_line = ""};
}

std::vector<std::string> lines_to_look(const RunEnd& end, const RunState& state,
                                       const std::string& service_id,
                                       const std::optional<std::string>& image_id,
                                       const zelmorasdkcore::Secrets& secrets) {
  if (end.status == ExitStatus::success || state.untouched() ||
      state.made_change(RunState::Change::update) == true) {
    return {};
  }
  const auto look = [&secrets](const char* command, const std::string& id) {
    return std::string("查看：") + kProgramName + " wyl " + command + " " +
           escape_control(text::shell_word(secrets.redact(id)));
  };
  std::vector<std::string> lines{look(kDescribeServiceCommand, service_id)};
  if (image_id) lines.push_back(look(kDescribeBaselineCommand, *image_id));
  return lines;
}

}  // namespace dorv
