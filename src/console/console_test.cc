#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/captured_stdout.h"

namespace dorv {
namespace {

TEST(PrintLine, WritesTheLineAndANewline) {
  test_support::CapturedStdout capture;
  const Console console;
  console.print_line("镜像基线注册中...");
  console.print_line("");
  EXPECT_EQ(capture.take(), "镜像基线注册中...\n\n");
}

// The run's secrets are shared: one added after the console was made is
// hidden in its lines too.
TEST(PrintLine, HidesTheSecretsOfTheRun) {
  test_support::CapturedStdout capture;
  const auto secrets = std::make_shared<zelmorasdkcore::Secrets>();
  const Console console(stdout, text::Charset(), secrets);
  secrets->add("TopSecretKey");
  secrets->add("key\nwith a break");
  console.print_line("echo: TopSecretKey and key\\u000awith a break");
  EXPECT_EQ(capture.take(), "echo: <redacted> and <redacted>\n");
  EXPECT_EQ(console.redacted("auth Signature=ab12"), "auth Signature=<redacted>");
}

// Text made in pieces comes out as print_line writes it whole, also when a
// piece ends inside a secret, and when a secret spans a line break.
TEST(Text, WritesThePiecesAsPrintLineWritesTheWhole) {
  const std::string whole =
      "Old service config:\n{\n  \"Key\": \"TopSecretKey\",\n  \"b\": b\n}\nkey\nwith a break";
  const std::vector<std::string> secret_sets[] = {{"TopSecretKey", "b"},
                                                  {"TopSecretKey", "key\nwith a break"}};
  for (const std::vector<std::string>& secrets : secret_sets) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
      SCOPED_TRACE(secrets.back() + ", pieces of " + std::to_string(piece));
      const auto run_secrets = std::make_shared<zelmorasdkcore::Secrets>();
      for (const std::string& secret : secrets) run_secrets->add(secret);
      const Console console(stdout, text::Charset(), run_secrets);
      test_support::CapturedStdout capture;
      console.print_line(whole);
      const std::string expected = capture.take();
      Console::Text text(console);
      for (std::size_t i = 0; i < whole.size(); i += piece) text.append(whole.substr(i, piece));
      text.end();
      EXPECT_EQ(capture.take(), expected);
      EXPECT_EQ(expected.find("TopSecretKey"), std::string::npos);
    }
  }
}

// Once the run is interrupted nothing more is written, not even the rest of
// a dump under way: a stream that does not drain would block each piece.
TEST(PrintLine, AnInterruptStopsTheLinesWhereTheyAre) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::tmpfile(), &std::fclose);
  ASSERT_NE(file, nullptr);
  bool interrupted = false;
  const Console console(file.get(), text::Charset(),
                        std::make_shared<const zelmorasdkcore::Secrets>(),
                        [&interrupted] { return interrupted; });
  console.print_line("before");
  Console::Text dump(console);
  dump.append("{\n  \"a\": 1,\n");
  interrupted = true;
  EXPECT_THROW(dump.append("  \"b\": 2\n"), Interrupted);
  EXPECT_THROW(console.print_line("after"), Interrupted);

  std::rewind(file.get());
  std::string written(64, '\0');
  written.resize(std::fread(written.data(), 1, written.size(), file.get()));
  EXPECT_EQ(written, "before\n{\n  \"a\": 1,\n");
}

TEST(EndRun, PrintsTheLineThenEndsTheRun) {
  const test_support::Ended ended = test_support::run_captured([] { Console().end_run("done"); });
  EXPECT_EQ(ended.out, "done\n");
  EXPECT_EQ(ended.error, "RunEnded");
}

// Exits 7 when print_line reports the failed write, 0 when it does not.
void print_to_broken_stdout(bool closed_pipe) {
  if (closed_pipe) {
    std::signal(SIGPIPE, SIG_IGN);  // as main does
    int fds[2];
    if (::pipe(fds) != 0) std::_Exit(2);
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
  } else {
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) std::_Exit(2);
    ::dup2(full, STDOUT_FILENO);
  }
  try {
    Console().print_line("lost");
  } catch (const Failure& e) {
    std::_Exit(std::string(e.what()) == "无法写入标准输出" ? 7 : 3);
  }
  std::_Exit(0);
}

TEST(PrintLineDeathTest, AFailedWriteIsAFailure) {
  for (const bool closed_pipe : {false, true}) {
    SCOPED_TRACE(closed_pipe ? "closed pipe" : "/dev/full");
    EXPECT_EXIT(print_to_broken_stdout(closed_pipe), ::testing::ExitedWithCode(7), "");
  }
}

}  // namespace
}  // namespace dorv
