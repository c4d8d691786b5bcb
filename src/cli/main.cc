// The entry of dorv: parses the command line, runs the command, and turns
// what the run ended with into the exit status.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "api/api_errors.h"
#include "api/console.h"
#include "api/run_end.h"
#include "cli/command_tree.h"
#include "cli/credentials.h"
#include "cli/sdk_environment.h"
#include "cli/terminal_text.h"
#include "commands/run.h"
#include "dorv/version.h"
#include "json/value.h"
#include "zelmorasdkcore/errors.h"

namespace {

constexpr int kEndedStatus = 1;
constexpr int kFailureStatus = 3;
// As a shell reports a process the signal ended: 130 for SIGINT, 143 for SIGTERM.
constexpr int kSignalStatusBase = 128;

// The first SIGINT or SIGTERM that came; 0 while none has.
std::atomic<int> received_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");

void on_signal(int signal) {
  int none = 0;
  received_signal.compare_exchange_strong(none, signal);
}

// The handler only records the signal. The request in flight and every pause
// look at it through the run's abort check, and the run unwinds to main.
// Without SA_RESTART a write or wait that blocks returns at once.
void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// One line on standard error, without the secret key or a signature whatever
// a message holds; control characters cannot break the line.
void print_failure(const std::string& text, const std::optional<dorv::CommandTree>& tree,
                   const dorv::Console& console) {
  const std::string shown = console.redacted(tree ? tree->redact(text) : text);
  std::cerr << console.written("错误：" + dorv::escape_control(shown)) << std::endl;
}

// Lines already written may sit in a buffer; a run whose output was lost
// has not succeeded.
void flush_standard_output() {
  std::cout.flush();
  if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw dorv::Failure("无法写入标准输出");
  }
}

// The arguments and the variables the tool reads, in UTF-8 as it works.
std::vector<std::string> decode_input(const text::Charset& charset, int argc, char** argv) {
  dorv::decode_environment(charset, {dorv::kAccessKeyVariable, dorv::kSecretKeyVariable,
                                     "DORV_SERVICE", "ZELMORA_ENDPOINT", "ZELMORA_MAX_ATTEMPTS"});
  return dorv::decoded_arguments(charset, argc, argv);
}

int parse_and_run(dorv::CommandTree& tree, dorv::Run& run, const text::Charset& charset, int argc,
                  char** raw_argv) {
  const std::vector<std::string> arguments = decode_input(charset, argc, raw_argv);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    tree.parse(argc, argv.data());
  } catch (const CLI::ParseError& error) {
    const int status = tree.report(error, run.console);
    if (status == 0) flush_standard_output();
    return status;
  }
  // Read only for a command that runs: help and version need none of it.
  run.global_config = *tree.global_config();
  run.console.hide(run.global_config.zelmora_config.sk);
  dorv::check_access_key_id(
      run.global_config.zelmora_config.ak,
      dorv::option_given(argc, argv.data(), "--ak") ? "--ak" : dorv::kAccessKeyVariable);
  dorv::read_sdk_environment(run.sdk);
  // A person at a terminal sees the baseline wait go on; the debug log of
  // --verbose has standard error to itself.
  if (!run.global_config.verbose && isatty(STDERR_FILENO) == 1) run.progress = &std::cerr;
  tree.run(run);
  flush_standard_output();
  return 0;
}

// No answer came: a change it was to make may or may not have been made.
std::string transport_failure(const zelmorasdkcore::TransportError& error,
                              const dorv::RunState& state) {
  const std::string unknown = state.unknown_outcome();
  return "请求 " + error.endpoint + " 失败：" + error.detail +
         (unknown.empty() ? "" : "；" + unknown);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output then fails the write instead of killing the
  // process without a word.
  std::signal(SIGPIPE, SIG_IGN);
  catch_interrupts();
  const text::Charset charset = dorv::use_terminal_charset();

  dorv::Run run;
  run.console = dorv::Console(stdout, charset);
  run.sdk.charset = charset;
  run.sdk.user_agent_product = std::string(dorv::kProgramName) + "/" + DORV_VERSION;
  run.sdk.abort_check = [] { return received_signal.load() != 0; };

  std::optional<dorv::CommandTree> tree;
  int status = kFailureStatus;
  std::string failure;  // the diagnostic of kFailureStatus
  // Each layer's own errors become the tool's own one-line diagnostics; a
  // library's English message is never passed off as one of them.
  try {
    tree.emplace();
    status = parse_and_run(*tree, run, charset, argc, argv);
  } catch (const dorv::RunEnded&) {
    status = kEndedStatus;  // its line is on standard output already
  } catch (const dorv::Failure& error) {
    failure = error.what();  // a ready message of the tool's own
  } catch (const zelmorasdkcore::ApiException& error) {
    failure = dorv::describe_api_exception(error);
  } catch (const zelmorasdkcore::TransportError& error) {
    failure = transport_failure(error, run.state);
  } catch (const zelmorasdkcore::ConfigurationError& error) {
    failure = std::string("配置无法使用：") + error.what();
  } catch (const zelmorasdkcore::TransportSetupError&) {
    failure = "无法初始化 libcurl";
  } catch (const zelmorasdkcore::CallError&) {
    failure = "内部故障：SDK 调用的参数不受支持";
  } catch (const json::TypeError&) {
    failure = "内部故障：JSON 值的类型不符";
  } catch (const CLI::Error&) {
    failure = "内部故障：命令行的定义有误";
  } catch (const std::bad_alloc&) {
    failure = "内存不足";
  } catch (...) {
    failure = "未知故障";
  }

  // A run that a signal cut short says where the service stands instead of
  // how the request failed.
  if (const int caught = received_signal.load(); caught != 0 && status != 0) {
    std::cerr << run.console.written(run.state.interrupted_line()) << std::endl;
    return kSignalStatusBase + caught;
  }
  if (status == kFailureStatus) print_failure(failure, tree, run.console);
  return status;
}
