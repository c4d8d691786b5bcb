#include "cli/start_up.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace dorv {
namespace {

// After an interrupt, how often a blocked system call is cut short again.
constexpr suseconds_t kNudgeMicroseconds = 100'000;

std::atomic<int> first_signal{0};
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
  if (first_signal.compare_exchange_strong(none, signal)) set_nudges(kNudgeMicroseconds);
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

}  // namespace

bool start_up() {
  const bool stdout_closed = hold_closed_standard_streams();
  // A closed standard output then fails the write instead of killing the
  // process without a word.
  std::signal(SIGPIPE, SIG_IGN);
  catch_interrupts();
  // The secret key is about to be read: no core file is to hold it, and no
  // other process of the user may attach to this one or read its memory.
  if constexpr (!kKeepsDumpable) prctl(PR_SET_DUMPABLE, 0L, 0L, 0L, 0L);
  return stdout_closed;
}

int received_signal() { return first_signal.load(); }

}  // namespace dorv
