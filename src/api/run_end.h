// The two ways a run ends early with the tool's own words.
#pragma once

#include <exception>
#include <stdexcept>

namespace dorv {

// The run ended with one of the tool's own lines (exit status 1). The line
// has been printed already; nothing between the thrower and main catches it.
class RunEnded : public std::exception {
 public:
  const char* what() const noexcept override { return "run ended"; }
};

// Any other failure the tool diagnoses itself (exit status 3): a ready,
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

}  // namespace dorv
