/*
 * Runs the program as a child process and collects what it prints and how it ends.
 * DorvRunTest::run completes the environment and calls run_program, which connects the streams,
 * spawns the child, reads through drain until the pipes close, and then reaps it. Back in run, the
 * output and the requests recorded by the fake are searched for the secret key, so a test that
 * goes through it checks for leaks as well. RunWatch is shared with a second thread that runs the
 * test's callback: start, add_err and end update it under a mutex while the callback waits on it.
 */
#include "e2e/dorv_run.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "zelmorasdkcore/redaction.h"

namespace e2e {

namespace {

// A run waits at most a few seconds for baseline queries; beyond this it hangs.
constexpr std::chrono::seconds kRunLimit{30};

// A final newline adds no empty line, and a last line without one still counts: "a\n\nb" gives
// three lines, an empty text none.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Builds the null-terminated array that posix_spawn expects. The pointers lead into texts, which
// must outlive the result and stay unchanged.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Appends what a ready pipe has to sink; false once the pipe is done with:
// at its end, on an error, or with `lines` lines in sink (0: never).
bool read_some(int fd, std::string& sink, long lines) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  // Zero is the end of a pipe. The reading side of a terminal reports an error on Linux once the
  // writing side is closed, and that has to count as the end too.
  if (n <= 0) return false;
  sink.append(buffer, static_cast<std::size_t>(n));
  // Counts over all of sink, not just the new piece, since lines may arrive split. One read can
  // also bring more than was asked for: with a limit of 2, "a\nb\nc" ends the reading and keeps
  // the "c".
  return lines == 0 || std::count(sink.begin(), sink.end(), '\n') < lines;
}

// Reads both pipes until they close or the limit passes, and closes them;
// returns false on the limit. out_lines: the reader of out_fd goes after
// that many lines; 0 for never. watch, when given, sees err grow.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err, long out_lines,
           RunWatch* watch) {
  // One deadline for the whole run, so that a program which keeps printing cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  std::array<pollfd, 2> fds = {pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  const std::array<std::string*, 2> sinks = {&out, &err};
  const std::array<long, 2> lines = {out_lines, 0};
  // A descriptor of -1 stands for a stream that is not read. It is not counted here, and poll
  // passes over it.
  int open_fds = (out_fd >= 0) + (err_fd >= 0);
  while (open_fds > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      for (const pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
      }
      return false;
    }
    // A failed poll, such as one interrupted by a signal, goes round again; the time left is
    // worked out afresh, so the limit still holds.
    if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Any event counts, not just POLLIN: a hang-up must lead to a read as well, or the end of
      // the stream would go unseen.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const std::size_t had = sinks[i]->size();
      const bool open = read_some(fds[i].fd, *sinks[i], lines[i]);
      // Hands over just the bytes this read added. At the end of the stream that piece is empty.
      if (i == 1 && watch != nullptr) watch->add_err(std::string_view(err).substr(had));
      if (!open) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  return true;
}

// A pseudo-terminal as a reading end and a writing end, like a pipe's; raw,
// so that what the program writes arrives unchanged.
bool open_terminal(int ends[2]) {
  termios raw;
  cfmakeraw(&raw);
  if (openpty(&ends[0], &ends[1], nullptr, &raw, nullptr) != 0) return false;
  // posix_spawn would otherwise pass both ends on to the child, beyond the copy it gets as
  // standard error.
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  return true;
}

// Standard input from /dev/null; standard output and error as asked, a pipe
// or terminal being its writing end out_end or err_end.
void direct_streams(posix_spawn_file_actions_t& actions, Stdout stdout_to, Stderr stderr_to,
                    int out_end, int err_end) {
  // The child cannot wait for input from the terminal the tests were started in.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (stdout_to == Stdout::full_device) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
  } else if (stdout_to == Stdout::closed) {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  } else {
    // The copy made by dup2 stays open in the child, while the original end is closed on exec.
    posix_spawn_file_actions_adddup2(&actions, out_end, STDOUT_FILENO);
  }
  if (stderr_to == Stderr::closed) {
    posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
  } else if (stderr_to == Stderr::full_device) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/full", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, err_end, STDERR_FILENO);
  }
}

}  // namespace

// Waits until the signal is no longer pending for the process as a whole. The kernel shows the
// pending set as a hexadecimal mask with signal n at bit n-1: SIGTERM, 15, is 0x4000. A process
// whose status can no longer be read counts as done.
bool wait_until_taken(pid_t pid, int signal) {
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  const unsigned long long bit = 1ULL << (signal - 1);
  return wait_until([&] {
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("ShdPnd:", 0) == 0)
        return (std::stoull(line.substr(7), nullptr, 16) & bit) == 0;
    }
    return true;  // gone
  });
}

long count_of(const std::vector<std::string>& actions, const std::string& action) {
  return std::count(actions.begin(), actions.end(), action);
}

// Returns early once the run has ended, and the answer comes from a last search of the text, so an
// ended run that never printed it gives false. Text split over two reads is found, because err_
// keeps everything since start.
bool RunWatch::wait_for_err(const std::string& text) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kHangTime,
                    [&] { return ended_ || err_.find(text) != std::string::npos; });
  return err_.find(text) != std::string::npos;
}

// Gives the bytes waiting in the unread pipe and its capacity, or -1 for both when there is no
// such pipe or the run has ended. The lock is held over the system calls so that end cannot
// withdraw the descriptor, and run_program close it, in between.
std::pair<int, int> RunWatch::out_fill() const {
  const std::lock_guard lock(mutex_);
  int waiting = 0;
  if (ended_ || unread_out_ < 0 || ioctl(unread_out_, FIONREAD, &waiting) != 0) return {-1, -1};
  return {waiting, fcntl(unread_out_, F_GETPIPE_SZ)};
}

// With a capacity of 65536 and a PIPE_BUF of 4096, more than 61440 bytes must be waiting. The
// result is false if the run ended first, which leaves last at -1.
bool RunWatch::wait_until_out_blocks() const {
  // Full but for less than one atomic write, with no byte more for a tenth of
  // a second: a writer that still ran would have added some.
  int last = -1;
  std::chrono::steady_clock::time_point since;
  return wait_until([&] {
           const int waiting = out_fill().first;
           const auto now = std::chrono::steady_clock::now();
           // Each change in the fill restarts the tenth of a second. As last begins at -1, the
           // first real reading sets since.
           if (waiting != last) since = now;
           last = waiting;
           return waiting < 0 || (waiting > out_fill().second - PIPE_BUF &&
                                  now - since >= std::chrono::milliseconds(100));
         }) &&
         last >= 0;
}

bool RunWatch::ended() const {
  const std::lock_guard lock(mutex_);
  return ended_;
}

// Clears what an earlier run left, as a fixture uses the same watch for each of its runs.
void RunWatch::start(int unread_out) {
  const std::lock_guard lock(mutex_);
  err_.clear();
  unread_out_ = unread_out;
  ended_ = false;
}

// Called from drain on the reading thread; the notification makes wait_for_err search again.
void RunWatch::add_err(std::string_view piece) {
  const std::lock_guard lock(mutex_);
  err_ += piece;
  changed_.notify_all();
}

// Must come before the unread descriptor is closed, so that out_fill cannot ask about a number
// that is closed or reused. It also wakes a waiting callback, which run_program is about to join.
void RunWatch::end() {
  const std::lock_guard lock(mutex_);
  ended_ = true;
  unread_out_ = -1;
  changed_.notify_all();
}

std::vector<std::string> Outcome::out_lines() const { return split_lines(out); }
std::vector<std::string> Outcome::err_lines() const { return split_lines(err); }

void DorvRunTest::serve(const std::string& config_json) { test_support::serve(fake, config_json); }

// With --region cn-shanghai as global options this gives the two keys, the region, then wyl
// update-image and its two positionals. Options of the command itself have to be appended by the
// caller.
std::vector<std::string> DorvRunTest::update_image_args(
    const std::string& service_id, const std::string& image_url,
    std::vector<std::string> global_options) const {
  std::vector<std::string> args = {"--ak", fake.options().ak, "--sk", fake.options().sk};
  args.insert(args.end(), global_options.begin(), global_options.end());
  args.insert(args.end(), {"wyl", "update-image", service_id, image_url});
  return args;
}

// Runs the binary against the fake, then applies the leak checks that hold for any scenario.
Outcome DorvRunTest::run(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, Stdout stdout_to,
                         Stderr stderr_to, const WhileRunning& while_running) {
  std::vector<std::string> argv = {DORV_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = environment;
  for (const std::string& fallback :
       {"ZELMORA_ENDPOINT=" + fake.endpoint(), "ZELMORA_CA_BUNDLE=" + fake.ca_bundle_path()}) {
    // The name keeps its "=", so a variable whose name merely begins the same way is not taken for
    // it. A value given by the test, even an unusable one, wins over the fake's.
    const std::string name = fallback.substr(0, fallback.find('=') + 1);
    const bool given = std::any_of(env.begin(), env.end(),
                                   [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    if (!given) env.push_back(fallback);
  }
  Outcome outcome = run_program(argv, env, stdout_to, stderr_to, while_running, &watch);

  const std::string& secret = fake.options().sk;
  // The key could leave the program escaped or encoded, so each form from written_forms is looked
  // for, not just the plain text.
  for (const std::string& form : zelmorasdkcore::written_forms(secret)) {
    EXPECT_EQ(outcome.out.find(form), std::string::npos)
        << "secret key on standard output as " << form << ":\n"
        << outcome.out;
    EXPECT_EQ(outcome.err.find(form), std::string::npos)
        << "secret key on standard error as " << form << ":\n"
        << outcome.err;
  }
  for (const fake_service::RecordedRequest& request : fake.requests()) {
    std::string seen = request.target + request.body;
    for (const auto& [name, value] : request.headers) seen += name + value;
    EXPECT_EQ(seen.find(secret), std::string::npos) << "secret key sent in " << request.action();
    // Nor the signature of any request, which would let another use it.
    const std::string signature = request.signature();
    // An empty string is found in any text, so a request without a signature would fail both
    // checks below.
    if (signature.empty()) continue;
    EXPECT_EQ(outcome.out.find(signature), std::string::npos) << "signature on standard output";
    EXPECT_EQ(outcome.err.find(signature), std::string::npos) << "signature on standard error";
  }
  return outcome;
}

// The child's environment is exactly env plus the sanitizer options, with nothing else inherited.
// A failure to set up or start is reported to GoogleTest and gives back an outcome without output.
Outcome run_program(std::vector<std::string> argv, std::vector<std::string> env, Stdout stdout_to,
                    Stderr stderr_to, const WhileRunning& while_running, RunWatch* watch) {
  // A sanitizer build's suppressions of leaks in system libraries.
  if (const char* leak_options = std::getenv("LSAN_OPTIONS")) {
    env.push_back(std::string("LSAN_OPTIONS=") + leak_options);
  }
  int out_pipe[2], err_pipe[2];
  // Close-on-exec matters for the reading ends: a child holding a copy of its own would keep the
  // pipe alive and never see it broken.
  const bool err_open =
      stderr_to == Stderr::terminal ? open_terminal(err_pipe) : pipe2(err_pipe, O_CLOEXEC) == 0;
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || !err_open) {
    ADD_FAILURE() << "pipe2 or openpty failed";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  direct_streams(actions, stdout_to, stderr_to, out_pipe[1], err_pipe[1]);
  if (stderr_to == Stderr::closed || stderr_to == Stderr::full_device) {
    close(err_pipe[0]);
    err_pipe[0] = -1;
  }
  // Read only once the program has ended.
  int unread_fd = -1;
  // The end leaves out_pipe, so drain does not read it and the pipe can fill up. It stays open
  // until drain returns, and outcome.out remains empty.
  if (stdout_to == Stdout::unread_pipe) std::swap(unread_fd, out_pipe[0]);
  // For closed_pipe this happens before the child starts, so that its very first write finds no
  // reader.
  if (stdout_to != Stdout::pipe && stdout_to != Stdout::two_lines && out_pipe[0] >= 0) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }

  // Signals as a shell leaves them: the test process ignores SIGPIPE (its
  // server does), and a child would inherit that.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  // The arrays from c_strings are temporaries that live until this call returns, by which time the
  // child has its own copy. argv[0] is used as a path, without a search of PATH.
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes,
                                  c_strings(argv).data(), c_strings(env).data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must give up its writing ends, or the pipes would never reach their end and drain
  // would run into the limit.
  close(out_pipe[1]);
  close(err_pipe[1]);
  Outcome outcome;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    if (out_pipe[0] >= 0) close(out_pipe[0]);
    if (unread_fd >= 0) close(unread_fd);
    if (err_pipe[0] >= 0) close(err_pipe[0]);
    return outcome;
  }

  // Joined before waitpid: until then the process id cannot name another process.
  std::thread beside;
  // Before the thread starts, so that the callback cannot see the ended state of an earlier run.
  if (watch != nullptr) watch->start(unread_fd);
  if (while_running) beside = std::thread(while_running, pid);
  // For two_lines, drain closes the reading end after the second line, and a later write of the
  // program meets a broken pipe.
  if (!drain(out_pipe[0], err_pipe[0], outcome.out, outcome.err,
             stdout_to == Stdout::two_lines ? 2 : 0, watch)) {
    ADD_FAILURE() << argv[0] << " ran longer than " << kRunLimit.count() << " s; killed";
    // The child is still reaped below, and the status then shows the signal as -9.
    kill(pid, SIGKILL);
  }
  outcome.ended = std::chrono::steady_clock::now();
  if (watch != nullptr) watch->end();
  if (unread_fd >= 0) close(unread_fd);
  if (beside.joinable()) beside.join();
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  // An exit gives 0 or more and a death by signal the negated number, so SIGPIPE appears as -13
  // and cannot be mistaken for an exit status.
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status);
  return outcome;
}

}  // namespace e2e
