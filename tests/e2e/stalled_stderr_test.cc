// With --output json the tool's lines go to standard error. When nobody reads
// it (a stalled log pipe), a signal still ends the run within a second with
// its status, in a real run and in a dry run, and the report on standard
// output says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "e2e/dorv_run.h"
#include "json/parse.h"
#include "json/value.h"
#include "json/write.h"
#include "support/service_data.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

using std::chrono::steady_clock;

// A configuration whose dumps run to many times a pipe's buffer, in many
// pieces: each piece is a write of its own that blocks.
std::string config_of_many_lines() {
  std::string annotations;
  constexpr int kMembers = 200'000;
  for (int i = 0; i < kMembers; ++i) {
    annotations += (i == 0 ? "\"a" : ",\"a") + std::to_string(i) + "\":\"annotation value\"";
  }
  return R"({"PrimeContainer":{"ImageUrl":"reg.example/app:v1"},"Annotations":{)" + annotations +
         R"(},"Service":{},"ReplicaCount":1,"CapUnitAffinity":{}})";
}

// A named pipe that the test holds open for reading and never reads, as a
// stalled log pipe: a program's writes to it block once it is full.
class UnreadFifo {
 public:
  UnreadFifo() : path_(directory_.path() + "/stderr") {
    if (mkfifo(path_.c_str(), 0600) == 0)
      fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~UnreadFifo() {
    if (fd_ >= 0) close(fd_);
  }
  UnreadFifo(const UnreadFifo&) = delete;
  UnreadFifo& operator=(const UnreadFifo&) = delete;

  bool open_for_reading() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Waits until it holds all it can: the next write to it blocks. A write
  // that does not fill a page leaves the rest of it unused, so a full pipe
  // may hold up to a page less than its capacity.
  bool await_full() const {
    const long room = fcntl(fd_, F_GETPIPE_SZ) - sysconf(_SC_PAGESIZE);
    return wait_until([&] {
      int held = 0;
      return ioctl(fd_, FIONREAD, &held) == 0 && held > room;
    });
  }

 private:
  test_support::TempDir directory_{"dorv-stalled"};
  std::string path_;
  int fd_ = -1;
};

class StalledStderrTest : public DorvRunTest, public testing::WithParamInterface<bool> {};

TEST_P(StalledStderrTest, ASignalEndsTheRunWithItsStatus) {
  const bool dry_run = GetParam();
  serve(config_of_many_lines());
  const UnreadFifo fifo;
  ASSERT_TRUE(fifo.open_for_reading());
  bool full = false;
  steady_clock::time_point signalled;
  const WhileRunning interrupt = [&](pid_t pid) {
    full = fifo.await_full();
    signalled = steady_clock::now();
    kill(pid, SIGTERM);
  };
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$STALLED\"",
                                   DORV_BINARY};
  std::vector<std::string> args = update_image_args(kServiceId, kImageUrl, {"--verbose"});
  std::vector<std::string> options = {"--output", "json"};
  if (dry_run) options.emplace_back("--dry-run");
  args.insert(std::find(args.begin(), args.end(), "update-image") + 1, options.begin(),
              options.end());
  argv.insert(argv.end(), args.begin(), args.end());
  const Outcome outcome =
      run_program(argv,
                  {"ZELMORA_ENDPOINT=" + fake.endpoint(),
                   "ZELMORA_CA_BUNDLE=" + fake.ca_bundle_path(), "STALLED=" + fifo.path()},
                  Stdout::pipe, Stderr::pipe, interrupt);

  ASSERT_TRUE(full) << "standard error never filled";
  EXPECT_EQ(outcome.status, 128 + SIGTERM) << outcome.err;
  // A second in use; the bound leaves room for a busy machine.
  EXPECT_LT(outcome.ended - signalled, std::chrono::seconds(10));
  const json::Value report = json::parse(outcome.out);
  EXPECT_EQ(report.as_object().find("Outcome")->as_string(), "interrupted");
  EXPECT_EQ(report.as_object().find("Message")->as_string(), "中断：服务未作任何更改");
  EXPECT_EQ(json::write_compact(*report.as_object().find("Status")), "143");
  EXPECT_EQ(outcome.out.find(fake.options().sk), std::string::npos);
  EXPECT_EQ(fake.actions(), std::vector<std::string>{kGet});
}

INSTANTIATE_TEST_SUITE_P(Runs, StalledStderrTest, testing::Bool(), [](const auto& param_info) {
  return std::string(param_info.param ? "DryRun" : "Update");
});

}  // namespace
}  // namespace e2e
