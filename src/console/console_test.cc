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

// A line's own words are never looked at, whatever the key: the parts from
// outside were hidden where the line was built.
TEST(PrintLine, WritesTheLineAsGivenWhateverTheSecrets) {
  test_support::CapturedStdout capture;
  const auto secrets = std::make_shared<zelmorasdkcore::Secrets>();
  for (const char* key : {"请求", "1", ":", "镜像"}) secrets->add(key);
  const Console console(stdout, text::Charset(), secrets);
  console.print_line("请求 1 : 镜像");
  EXPECT_EQ(capture.take(), "请求 1 : 镜像\n");
}

// Outside text loses every form of the secrets first, a line break in one
// too, then its control characters are escaped.
TEST(Shown, HidesTheSecretsThenEscapes) {
  zelmorasdkcore::Secrets secrets;
  secrets.add("TopSecretKey");
  secrets.add("key\nwith a break");
  EXPECT_EQ(shown("echo: TopSecretKey, key\nwith a break, key\\u000awith a break\tend", secrets),
            "echo: <redacted>, <redacted>, <redacted>\\u0009end");
}

// Text made in pieces comes out as print_line writes it whole, in a
// character set whose characters a piece can cut.
TEST(Text, WritesThePiecesAsPrintLineWritesTheWhole) {
  const std::string whole = "Old service config:\n{\n  \"镜像\": \"基线值\"\n}";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    const Console console(stdout, text::Charset("GB18030"));
    test_support::CapturedStdout capture;
    console.print_line(whole);
    const std::string expected = capture.take();
    Console::Text text(console);
    for (std::size_t i = 0; i < whole.size(); i += piece) text.append(whole.substr(i, piece));
    text.end();
    EXPECT_EQ(capture.take(), expected);
    EXPECT_EQ(expected, console.converted(whole) + "\n");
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

// A signal that cuts a write short fails it: the run ends as interrupted,
// not as a lost line, whether the write or the flush after it failed.
TEST(PrintLine, AWriteASignalCutShortIsAnInterrupt) {
  for (const bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "the flush failed" : "the write failed");
    std::unique_ptr<std::FILE, decltype(&std::fclose)> full(std::fopen("/dev/full", "w"),
                                                            &std::fclose);
    ASSERT_NE(full, nullptr);
    if (!buffered) std::setvbuf(full.get(), nullptr, _IONBF, 0);
    int asked = 0;  // the signal comes after the first look
    const Console console(full.get(), text::Charset(),
                          std::make_shared<const zelmorasdkcore::Secrets>(),
                          [&asked] { return ++asked > 1; });
    EXPECT_THROW(console.print_line("cut"), Interrupted);
  }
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
