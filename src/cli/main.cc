// The entry of dorv: parses the command line, runs the command, and turns
// what the run ended with into the exit status.
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "api/api_errors.h"
#include "api/console.h"
#include "api/sdk.h"
#include "cli/command_tree.h"
#include "commands/run_state.h"
#include "json/value.h"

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
// look at it through the SDK core's abort check, and the run unwinds to main.
// Without SA_RESTART a write or wait that blocks returns at once.
void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  zelmorasdkcore::set_abort_check([] { return received_signal.load() != 0; });
}

// One line on standard error, without the secret key whatever a message
// holds; control characters cannot break the line.
void print_failure(const std::string& text, const dorv::CommandTree& tree) {
  std::cerr << "错误：" << dorv::escape_control(tree.redact(text)) << std::endl;
}

// Lines already written may sit in a buffer; a run whose output was lost
// has not succeeded.
void flush_standard_output() {
  std::cout.flush();
  if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw dorv::Failure("无法写入标准输出");
  }
}

int run(dorv::CommandTree& tree, int argc, char** argv) {
  try {
    tree.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = tree.report(error);
    if (status == 0) flush_standard_output();
    return status;
  }
  tree.run();
  flush_standard_output();
  return 0;
}

// No answer came: a change it was to make may or may not have been made.
std::string transport_failure(const zelmorasdkcore::TransportError& error) {
  const std::string unknown = dorv::run_state().unknown_outcome();
  return "请求 " + error.endpoint + " 失败：" + error.cause +
         (unknown.empty() ? "" : "；" + unknown);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output then fails the write instead of killing the
  // process without a word.
  std::signal(SIGPIPE, SIG_IGN);
  catch_interrupts();

  dorv::CommandTree tree;
  int status = kFailureStatus;
  std::string failure;  // the diagnostic of kFailureStatus
  try {
    status = run(tree, argc, argv);
  } catch (const dorv::RunEnded&) {
    status = kEndedStatus;  // its line is on standard output already
  } catch (const zelmorasdkcore::ApiException& error) {
    failure = dorv::describe_api_exception(error);
  } catch (const zelmorasdkcore::TransportError& error) {
    failure = transport_failure(error);
  } catch (const zelmorasdkcore::ConfigurationError& error) {
    failure = std::string("配置无法使用：") + error.what();
  } catch (const std::bad_alloc&) {
    failure = "内存不足";
  } catch (const std::exception& error) {
    // dorv::Failure, json::TypeError and the like carry a ready message.
    failure = error.what();
  } catch (...) {
    failure = "未知故障";
  }

  // A run that a signal cut short says where the service stands instead of
  // how the request failed.
  if (const int caught = received_signal.load(); caught != 0 && status != 0) {
    std::cerr << dorv::run_state().interrupted_line() << std::endl;
    return kSignalStatusBase + caught;
  }
  if (status == kFailureStatus) print_failure(failure, tree);
  return status;
}
