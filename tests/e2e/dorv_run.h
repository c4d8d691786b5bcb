// Runs the built dorv binary as a user would, against a fake service in the
// test process, and checks for every run that the secret key stays secret.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_service/fake_service.h"
#include "support/answers.h"
#include "support/road.h"
#include "support/service_data.h"
#include "support/wait_until.h"

namespace e2e {

// The tests of the binary script the answers and see the lines that the
// in-process tests do.
using namespace test_support;

// Where the binary's standard output goes.
enum class Stdout {
  pipe,         // captured
  full_device,  // /dev/full: every write fails
  closed_pipe,  // a pipe whose reading end is closed: writes raise SIGPIPE
  closed,       // no standard output at all (`>&-`)
  unread_pipe,  // a pipe nobody reads while the program runs: writes block once it is full
  two_lines,    // a pipe whose reader goes after two lines, as `| head -2` does
};

// Where its standard error goes; captured unless closed.
enum class Stderr {
  pipe,
  terminal,     // a pseudo-terminal, raw: what the program writes arrives unchanged
  closed,       // no standard error at all (`2>&-`)
  full_device,  // /dev/full: every write fails
};

struct Outcome {
  int status = -1;  // the exit status, or minus the signal that ended the process
  std::string out;
  std::string err;
  std::chrono::steady_clock::time_point ended;  // when its output closed
  std::vector<std::string> out_lines() const;
  std::vector<std::string> err_lines() const;
};

// Waits until the process has taken the signal sent to it: no longer
// pending, its handler has run.
bool wait_until_taken(pid_t pid, int signal);

// How many of the actions are action.
long count_of(const std::vector<std::string>& actions, const std::string& action);

// What a run shows while it goes on, for a WhileRunning that waits on what
// the program does anyway instead of guessing how long a step takes. Each
// wait is false when the run ends first, or on the time of a hang.
class RunWatch {
 public:
  // Until text has arrived on standard error.
  bool wait_for_err(const std::string& text) const;
  // Until standard output, a pipe nobody reads, is full and stays so: the
  // program is blocked writing it.
  bool wait_until_out_blocks() const;
  bool ended() const;

  // For the one who runs the program: unread_out is the reading end of
  // Stdout::unread_pipe, or -1; it stays open until end().
  void start(int unread_out);
  void add_err(std::string_view piece);
  void end();

 private:
  // The bytes waiting in unread_out, and what it holds; -1 once ended.
  std::pair<int, int> out_fill() const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string err_;
  int unread_out_ = -1;
  bool ended_ = false;
};

// Runs the program argv[0] with stdin from /dev/null, the given arguments and
// the environment env (NAME=value each, and nothing else but the leak
// checker's settings of the test, LSAN_OPTIONS), and waits for it;
// a program that runs for more than 30 s is killed and the test fails.
// while_running, when given, is called on a thread of its own with the
// program's process id once it has started, e.g. to send it a signal; it must
// return within a few seconds. watch, when given, sees the run as it goes.
using WhileRunning = std::function<void(pid_t)>;
Outcome run_program(std::vector<std::string> argv, std::vector<std::string> env,
                    Stdout stdout_to = Stdout::pipe, Stderr stderr_to = Stderr::pipe,
                    const WhileRunning& while_running = {}, RunWatch* watch = nullptr);

class DorvRunTest : public testing::Test {
 protected:
  DorvRunTest() = default;
  explicit DorvRunTest(fake_service::Options options) : fake(std::move(options)) {}

  // Every action answers with success: the configuration given, the
  // registration with kImageId, the baseline query with kBaselineValue.
  void serve(const std::string& config_json);

  // The credentials of the fake, the given global options, then the command.
  std::vector<std::string> update_image_args(const std::string& service_id,
                                             const std::string& image_url,
                                             std::vector<std::string> global_options = {}) const;

  // Runs the binary with the arguments after the program name and fails the
  // test when the fake's secret key shows in its output or its standard
  // error in any of its written forms, or as given in any request the fake
  // received, or a request's signature shows in its output or standard
  // error. environment: NAME=value; the endpoint
  // and CA bundle of the fake unless given there, and nothing else of the
  // test's environment.
  Outcome run(const std::vector<std::string>& args,
              const std::vector<std::string>& environment = {}, Stdout stdout_to = Stdout::pipe,
              Stderr stderr_to = Stderr::pipe, const WhileRunning& while_running = {});

  fake_service::FakeService fake;
  RunWatch watch;  // of the run under way
};

}  // namespace e2e
