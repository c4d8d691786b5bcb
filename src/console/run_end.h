// The ways a run ends early with the tool's own words.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "console/exit_status.h"

namespace dorv {

// The run ended with one of the tool's own lines. The line has been printed
// already; nothing between the thrower and main catches it. The exit status
// is refused unless the line says otherwise (a wait that gave up, a baseline
// that was required).
class RunEnded : public std::exception {
 public:
  explicit RunEnded(std::string line = "", ExitStatus status = ExitStatus::refused)
      : line_(std::move(line)), status_(status) {}
  const char* what() const noexcept override { return "run ended"; }
  const std::string& line() const { return line_; }
  ExitStatus status() const { return status_; }

 private:
  std::string line_;
  ExitStatus status_;
};

// Any other failure the tool diagnoses itself (ExitStatus::failure): a ready,
// one-line message without the "错误：" prefix, e.g. an answer that is not
// JSON, or a configuration that lacks a member.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Standard output cannot be written (a full device, a reader gone).
class OutputLost : public Failure {
 public:
  OutputLost() : Failure("无法写入标准输出") {}
};

// A signal came while the run's lines were written: the run ends where it
// stands, as it ends on a signal anywhere else.
class Interrupted : public Failure {
 public:
  Interrupted() : Failure("已中断") {}
};

}  // namespace dorv
