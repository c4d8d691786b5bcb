#include "api/console.h"

#include <cstdio>

namespace dorv {

std::string Console::redacted(std::string_view text) const { return secrets_->redact(text); }

std::string Console::written(std::string_view line) const {
  return charset_.from_utf8(redacted(line));
}

void Console::print_line(std::string_view text) const {
  const std::string line = written(text);
  // A closed pipe shows up here as EPIPE because main ignores SIGPIPE; either
  // way a lost line must not end in a run reported as a success.
  if (std::fwrite(line.data(), 1, line.size(), out_) != line.size() ||
      std::fputc('\n', out_) == EOF || std::fflush(out_) == EOF) {
    throw OutputLost();
  }
}

void Console::end_run(std::string_view line, ExitStatus status) const {
  print_line(line);
  throw RunEnded(std::string(line), status);
}

}  // namespace dorv
