// The tool's lines, and the line that ends a run early.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "api/run_end.h"
#include "text/escape.h"

namespace dorv {

// Where the tool's lines go: standard output, unless a run says otherwise.
class Console {
 public:
  explicit Console(std::FILE* out = stdout) : out_(out) {}

  // Writes one line and flushes it, so a pipe sees each line when it
  // happens. Throws OutputLost when the line cannot be written.
  void print_line(std::string_view line) const;
  // Prints the line and ends the run with it (RunEnded with that status).
  [[noreturn]] void end_run(std::string_view line, int status = RunEnded::kStatus) const;

 private:
  std::FILE* out_;
};

// Text from the service shown on a line: control characters become \u
// escapes, so that it stays one line and cannot drive the terminal.
using text::escape_control;

}  // namespace dorv
