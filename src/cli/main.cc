// The entry of dorv: parses the command line, runs the command, and turns
// what the run ended with into the exit status.
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_errors.h"
#include "api/console.h"
#include "api/dorv_api.h"
#include "api/exit_status.h"
#include "api/run_end.h"
#include "cli/command_tree.h"
#include "cli/credentials.h"
#include "cli/sdk_environment.h"
#include "cli/terminal_text.h"
#include "commands/run.h"
#include "commands/run_report.h"
#include "dorv/version.h"
#include "json/value.h"
#include "zelmorasdkcore/errors.h"

namespace {

using dorv::ExitStatus;

// After an interrupt, how often a blocked system call is cut short again.
constexpr suseconds_t kNudgeMicroseconds = 100'000;

// The first SIGHUP, SIGINT or SIGTERM that came; 0 while none has.
std::atomic<int> received_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");

void set_nudges(suseconds_t interval) {
  const itimerval timer{{0, interval}, {0, interval}};
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void on_signal(int signal) {
  int none = 0;
  // stdio goes on with a write that a signal cut short after part of it, so
  // a write blocked on a full pipe would block again: SIGALRM from then on
  // cuts it short until it fails with nothing written.
  if (received_signal.compare_exchange_strong(none, signal)) set_nudges(kNudgeMicroseconds);
}

void on_nudge(int) {}

// The handler only records the signal. The request in flight and every pause
// look at it through the run's abort check, and the run unwinds to main.
// Without SA_RESTART a write or wait that blocks returns at once. A signal
// ignored when the tool started (nohup, a script's background job) stays
// ignored.
void catch_interrupts() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  action.sa_handler = on_nudge;
  sigaction(SIGALRM, &action, nullptr);
  action.sa_handler = on_signal;
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) {
    struct sigaction inherited {};
    sigaction(signal, nullptr, &inherited);
    if (inherited.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
  }
}

// A standard stream closed at start would be taken by the first file or
// socket the tool opens, and lines meant for a person would go into it.
// Each closed one is held by /dev/null instead; true when standard output
// was among them.
bool hold_closed_standard_streams() {
  bool stdout_closed = false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
    stdout_closed = stdout_closed || fd == STDOUT_FILENO;
  }
  return stdout_closed;
}

// One line on standard error, without the secret key or a signature whatever
// a message holds; control characters cannot break the line. Returns the
// line without its lead.
std::string print_failure(const std::string& text, const dorv::Console& console) {
  std::string line = dorv::escape_control(console.redacted(text));
  std::cerr << console.written("错误：" + line) << std::endl;
  return line;
}

// Lines already written may sit in a buffer; a run whose output was lost
// has not succeeded.
void flush_standard_output() {
  std::cout.flush();
  if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw dorv::OutputLost();
  }
}

// A person at a terminal sees the baseline wait go on, unless the terminal
// cannot redraw a line or the debug log of --verbose has standard error to
// itself; plain lines suit any log.
std::ostream* progress_stream(const dorv::Run& run) {
  switch (run.inputs.progress) {
    case dorv::ProgressMode::automatic: {
      const char* term = std::getenv("TERM");
      const bool dumb = term != nullptr && std::string_view(term) == "dumb";
      return !run.global_config.verbose && !dumb && isatty(STDERR_FILENO) == 1 ? &std::cerr
                                                                               : nullptr;
    }
    case dorv::ProgressMode::plain:
      return &std::cerr;
    case dorv::ProgressMode::none:
      return nullptr;
  }
  return nullptr;
}

// The arguments and the variables the tool reads, in UTF-8 as it works.
std::vector<std::string> decode_input(const text::Charset& charset, int argc, char** argv) {
  dorv::decode_environment(charset);
  return dorv::decoded_arguments(charset, argc, argv);
}

// accepted: set once the command line has been, so that a report is owed.
ExitStatus parse_and_run(dorv::CommandTree& tree, dorv::Run& run, const text::Charset& charset,
                         int argc, char** raw_argv, bool& accepted) {
  const std::vector<std::string> arguments = decode_input(charset, argc, raw_argv);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    tree.parse(argc, argv.data());
  } catch (const CLI::ParseError& error) {
    const ExitStatus status = tree.report(error, run.console);
    if (status == ExitStatus::success) flush_standard_output();
    return status;
  }
  // Read only for a command that runs: help and version need none of it.
  run.global_config = *tree.global_config();
  run.inputs = tree.update_inputs();
  run.record.service_id = tree.service_id();
  run.record.image_url = tree.image_url();
  accepted = true;
  // Standard output is the report's alone.
  if (run.inputs.output == dorv::OutputMode::json) {
    run.console = dorv::Console(stderr, charset, run.sdk.secrets);
  }
  const auto source = [&](std::string_view option, std::string_view variable) {
    return dorv::option_given(argc, argv.data(), option) ? option : variable;
  };
  dorv::check_access_key_id(run.global_config.zelmora_config.ak,
                            source("--ak", dorv::kAccessKeyVariable));
  dorv::check_region(run.global_config.zelmora_config.region,
                     source("--region", dorv::kRegionVariable));
  dorv::read_sdk_environment(run.sdk);
  run.progress = progress_stream(run);
  tree.run(run);
  flush_standard_output();
  return ExitStatus::success;
}

// No answer came: a change it was to make may or may not have been made.
std::string transport_failure(const zelmorasdkcore::TransportError& error,
                              const dorv::RunState& state) {
  const std::string unknown = state.unknown_outcome();
  return "请求 " + error.endpoint + " 失败：" + error.detail +
         (unknown.empty() ? "" : "；" + unknown);
}

// A failure of the tool's own, and where the service stands once anything
// was done there: lost lines or an answer it cannot use are no lost change.
std::string with_standing(const std::string& message, const dorv::RunState& state) {
  return message + (state.untouched() ? "" : "；" + state.standing());
}

// The report of --output json on standard output, else the status of a
// report that could not be written.
ExitStatus write_report(const dorv::Run& run, const dorv::RunEnd& end) {
  const std::string line =
      dorv::report_line(run, end, [&](std::string text) { return run.console.redacted(text); });
  try {
    dorv::Console(stdout).print_line(line);  // UTF-8 whatever the locale
  } catch (const dorv::OutputLost& error) {
    std::cerr << run.console.written("错误：" + with_standing(error.what(), run.state))
              << std::endl;
    return ExitStatus::failure;
  }
  return end.status;
}

// An error answer to a request that changes something, after an earlier
// attempt that may have made the change, says nothing of what it did.
std::string api_failure(const zelmorasdkcore::ApiException& error, const dorv::RunState& state) {
  const std::string described = dorv::describe_api_exception(error);
  const bool unknown = error.earlier_attempt_may_have_reached && !state.unknown_outcome().empty();
  return unknown ? with_standing(described, state) : described;
}

}  // namespace

int main(int argc, char** argv) {
  const bool stdout_closed = hold_closed_standard_streams();
  // A closed standard output then fails the write instead of killing the
  // process without a word.
  std::signal(SIGPIPE, SIG_IGN);
  catch_interrupts();
  const text::Charset charset = dorv::use_terminal_charset();

  // The one list of the run's secrets: the command line adds the secret key,
  // the client each signature it makes, and every output hides them.
  const auto secrets = std::make_shared<zelmorasdkcore::Secrets>();
  dorv::Run run;
  run.console = dorv::Console(stdout, charset, secrets);
  run.sdk.secrets = secrets;
  run.sdk.charset = charset;
  run.sdk.user_agent_product = std::string(dorv::kProgramName) + "/" + DORV_VERSION;
  run.sdk.abort_check = [] { return received_signal.load() != 0; };
  run.sdk.on_attempt = [&run] { ++run.requests; };

  std::optional<dorv::CommandTree> tree;
  ExitStatus status = ExitStatus::failure;
  std::string failure;                   // the diagnostic of ExitStatus::failure
  std::optional<std::string> last_line;  // of a run that its own line ended
  bool accepted = false;
  // Each layer's own errors become the tool's own one-line diagnostics; a
  // library's English message is never passed off as one of them.
  try {
    // Nothing the run would print could be read.
    if (stdout_closed) throw dorv::OutputLost();
    tree.emplace(secrets);
    status = parse_and_run(*tree, run, charset, argc, argv, accepted);
  } catch (const dorv::RunEnded& ended) {
    status = ended.status();  // its line is printed already
    last_line = ended.line();
  } catch (const dorv::UpdateAcceptedUnreadable& error) {
    failure = error.what();  // it says the update was accepted
  } catch (const dorv::Failure& error) {
    failure = with_standing(error.what(), run.state);
  } catch (const zelmorasdkcore::ApiException& error) {
    failure = api_failure(error, run.state);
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
  const bool report = accepted && run.inputs.output == dorv::OutputMode::json;
  const std::optional<ExitStatus> interrupted = dorv::interrupted_by(received_signal.load());
  if (interrupted && status != ExitStatus::success) {
    set_nudges(0);  // the last line must not be cut short
    const std::string line = run.state.interrupted_line();
    std::cerr << run.console.written(line) << std::endl;
    if (report) write_report(run, dorv::RunEnd{*interrupted, line});
    return dorv::exit_code(*interrupted);
  }
  if (status == ExitStatus::failure) last_line = print_failure(failure, run.console);
  if (report) status = write_report(run, dorv::RunEnd{status, last_line});
  return dorv::exit_code(status);
}
