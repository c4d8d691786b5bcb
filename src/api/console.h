// The tool's lines, and the line that ends a run early.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/run_end.h"
#include "text/charset.h"
#include "text/escape.h"

namespace dorv {

// Where the tool's lines go: standard output, unless a run says otherwise,
// in the terminal's character set. Copies share the secrets to hide, so that
// one told of a secret hides it in the lines of them all.
class Console {
 public:
  explicit Console(std::FILE* out = stdout, text::Charset charset = text::Charset())
      : out_(out), charset_(std::move(charset)) {}

  // Writes one line, without the secrets, and flushes it, so a pipe sees each
  // line when it happens. Throws OutputLost when the line cannot be written.
  void print_line(std::string_view line) const;
  // Prints the line and ends the run with it (RunEnded with that status).
  [[noreturn]] void end_run(std::string_view line, int status = RunEnded::kStatus) const;

  // From now on no line shows this text (the secret key, a signature), as
  // given or with its control characters escaped.
  void hide(std::string_view secret) const;
  // The text as every line of the tool shows it, on either stream: without
  // the secrets.
  std::string redacted(std::string_view text) const;
  // A line as it is written, on either stream: redacted, in the character set.
  std::string written(std::string_view line) const;

 private:
  std::FILE* out_;
  text::Charset charset_;
  std::shared_ptr<std::vector<std::string>> secrets_ = std::make_shared<std::vector<std::string>>();
};

// Text from the service shown on a line: control characters become \u
// escapes, so that it stays one line and cannot drive the terminal.
using text::escape_control;

}  // namespace dorv
