#include "api/console.h"

#include <cstdio>

namespace dorv {

void print_line(std::string_view line) {
  // A closed pipe shows up here as EPIPE because main ignores SIGPIPE; either
  // way a lost line must not end in a run reported as a success.
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
      std::fputc('\n', stdout) == EOF || std::fflush(stdout) == EOF) {
    throw Failure("无法写入标准输出");
  }
}

void end_run(std::string_view line) {
  print_line(line);
  throw RunEnded();
}

}  // namespace dorv
