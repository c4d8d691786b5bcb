// The tool's lines on standard output, and the two ways a run ends early.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "text/escape.h"

namespace dorv {

// Writes one line to standard output and flushes it, so a pipe sees each line
// when it happens. Throws Failure when standard output cannot be written.
void print_line(std::string_view line);

// The run ended with one of the tool's own lines (exit status 1). The line
// has been printed already; nothing between the thrower and main catches it.
class RunEnded : public std::exception {
 public:
  const char* what() const noexcept override { return "run ended"; }
};
[[noreturn]] void end_run(std::string_view line);

// Any other failure the tool diagnoses itself (exit status 3): a ready,
// one-line message without the "错误：" prefix, e.g. an answer that is not
// JSON, or a configuration that lacks a member.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text from the service shown on a line: control characters become \u
// escapes, so that it stays one line and cannot drive the terminal.
using text::escape_control;

}  // namespace dorv
