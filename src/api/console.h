// The tool's lines, and the line that ends a run early.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "api/exit_status.h"
#include "api/run_end.h"
#include "text/charset.h"
#include "text/escape.h"
#include "zelmorasdkcore/redaction.h"

namespace dorv {

// Where the tool's lines go: standard output, unless a run says otherwise,
// in the terminal's character set, without the run's secrets.
class Console {
 public:
  explicit Console(std::FILE* out = stdout, text::Charset charset = text::Charset(),
                   std::shared_ptr<const zelmorasdkcore::Secrets> secrets =
                       std::make_shared<const zelmorasdkcore::Secrets>())
      : out_(out), charset_(std::move(charset)), secrets_(std::move(secrets)) {}

  // Writes one line, without the secrets, and flushes it, so a pipe sees each
  // line when it happens. Throws OutputLost when the line cannot be written.
  void print_line(std::string_view line) const;
  // Prints the line and ends the run with it (RunEnded with that status).
  [[noreturn]] void end_run(std::string_view line, ExitStatus status = ExitStatus::refused) const;

  // The text as every line of the tool shows it, on either stream: without
  // the secrets.
  std::string redacted(std::string_view text) const;
  // A line as it is written, on either stream: redacted, in the character set.
  std::string written(std::string_view line) const;

 private:
  std::FILE* out_;
  text::Charset charset_;
  std::shared_ptr<const zelmorasdkcore::Secrets> secrets_;
};

// Text from the service shown on a line: control characters become \u
// escapes, so that it stays one line and cannot drive the terminal.
using text::escape_control;

}  // namespace dorv
