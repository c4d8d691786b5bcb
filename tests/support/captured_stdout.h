// For tests: what the code under test writes to standard output, captured at
// the file descriptor so that print_line is tested as it runs in the tool.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "console/console.h"

namespace test_support {

class CapturedStdout {
 public:
  CapturedStdout() : file_(std::tmpfile()), saved_(-1) {
    if (file_ == nullptr) throw std::runtime_error("tmpfile failed");
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(file_), STDOUT_FILENO);
  }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  ~CapturedStdout() {
    restore();
    std::fclose(file_);
  }

  // Ends the capture and returns everything written during it.
  std::string take() {
    restore();
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  std::FILE* file_;
  int saved_;
};

// How a call ended, with its output: error is "" for a normal return,
// "RunEnded", or "Failure: " and the message.
struct Ended {
  std::string out;
  std::string error;
};

template <class F>
Ended run_captured(F&& f) {
  CapturedStdout capture;
  std::string error;
  try {
    f();
  } catch (const dorv::RunEnded&) {
    error = "RunEnded";
  } catch (const dorv::Failure& e) {
    error = std::string("Failure: ") + e.what();
  }
  return {capture.take(), error};
}

}  // namespace test_support
