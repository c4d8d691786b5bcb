// The tool's lines, and the line that ends a run early.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "console/exit_status.h"
#include "console/run_end.h"
#include "text/charset.h"
#include "text/escape.h"
#include "zelmorasdkcore/redaction.h"

namespace dorv {

// Where the tool's lines go: standard output, unless a run says otherwise,
// in the terminal's character set. A line is written as it is given: its
// parts from outside have had the run's secrets hidden where it was built
// (shown()), and its own words are never looked at, which a key that matches
// them would garble.
class Console {
 public:
  // interrupted, when given, says whether the run was interrupted: a line
  // is then not written, nor the rest of one a signal cut short, and the
  // write throws Interrupted instead, so that a stream that does not drain
  // cannot hold the run up line after line.
  explicit Console(std::FILE* out = stdout, text::Charset charset = text::Charset(),
                   std::shared_ptr<const zelmorasdkcore::Secrets> secrets =
                       std::make_shared<const zelmorasdkcore::Secrets>(),
                   std::function<bool()> interrupted = {})
      : out_(out),
        charset_(std::move(charset)),
        secrets_(std::move(secrets)),
        interrupted_(std::move(interrupted)) {}

  // Writes one line and flushes it, so a pipe sees each line when it
  // happens. Throws OutputLost when the line cannot be written, unless it
  // goes to standard error; Interrupted as the constructor says.
  void print_line(std::string_view line) const;
  // Prints the line and ends the run with it (RunEnded with that status).
  [[noreturn]] void end_run(std::string_view line, ExitStatus status = ExitStatus::refused) const;

  // The run's secrets, for a part that hides them in text from outside.
  const zelmorasdkcore::Secrets& secrets() const { return *secrets_; }
  // A line as it is written, on either stream: in the character set.
  std::string converted(std::string line) const;

  // A line of many lines (a dump) written as print_line writes it, while it
  // is made: each run of whole lines is written as it comes, so that the
  // text is never held whole. Throws OutputLost as print_line.
  class Text {
   public:
    explicit Text(const Console& console) : console_(console) {}
    void append(std::string_view piece);
    void end();  // the rest, the line break and the flush

   private:
    void write(std::string_view lines);

    const Console& console_;
    std::string pending_;  // since the last line break written
  };

 private:
  // Lines on standard error are for a person beside the report, which tells
  // the outcome: losing them ends nothing.
  bool lost_ends_run() const { return out_ != stderr; }
  void stop_if_interrupted() const;

  std::FILE* out_;
  text::Charset charset_;
  std::shared_ptr<const zelmorasdkcore::Secrets> secrets_;
  std::function<bool()> interrupted_;
};

// Text from the service shown on a line: control characters become \u
// escapes, so that it stays one line and cannot drive the terminal.
using text::escape_control;

// Text from outside as a line shows it: without the secrets, then escaped.
std::string shown(std::string_view outside, const zelmorasdkcore::Secrets& secrets);

// Text from outside for a JSON string, which must be UTF-8: as it is, or when
// it is not UTF-8 (an argument a run refused, a key that is not UTF-8 hidden
// inside a character) its bytes shown as the lines show them.
std::string as_utf8(std::string text);

}  // namespace dorv
