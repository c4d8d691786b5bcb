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
// in the terminal's character set, without the run's secrets.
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

  // Writes one line, without the secrets, and flushes it, so a pipe sees each
  // line when it happens. Throws OutputLost when the line cannot be written,
  // unless it goes to standard error; Interrupted as the constructor says.
  void print_line(std::string_view line) const;
  // Writes a line whose parts from outside have had their secrets hidden
  // already (or that has none), as print_line does: its own text is never
  // looked at, which a key that matches its words would garble.
  void print_hidden_line(std::string_view line) const;
  // Prints the line and ends the run with it (RunEnded with that status).
  [[noreturn]] void end_run(std::string_view line, ExitStatus status = ExitStatus::refused) const;

  // The text as every line of the tool shows it, on either stream: without
  // the secrets.
  std::string redacted(std::string_view text) const;
  // The run's secrets, for a part that hides them in text from outside.
  const zelmorasdkcore::Secrets& secrets() const { return *secrets_; }
  // A line as it is written, on either stream: redacted, in the character set.
  std::string written(std::string_view line) const;
  // Text whose secrets are hidden already, in the character set.
  std::string converted(std::string hidden) const;

  // A line of many lines (a dump) written as print_line writes it, while it
  // is made: each run of whole lines is redacted and written as it comes, so
  // that the text is never held whole. Throws OutputLost as print_line.
  class Text {
   public:
    // Whether the text is redacted here, a run of whole lines at a time, or
    // comes with its parts from outside hidden already (a dump whose strings
    // were each hidden as it was written): then redacting the whole would hide
    // the tool's own punctuation, numbers and names that a short key matches.
    enum class Hiding { whole_lines, done };
    explicit Text(const Console& console, Hiding hiding = Hiding::whole_lines);
    void append(std::string_view piece);
    void end();  // the rest, the line break and the flush

   private:
    void write(std::string_view lines);

    const Console& console_;
    const Hiding hiding_;
    // A secret that holds a line break could be cut between two runs: then
    // the text is held until its end.
    const bool whole_;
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

// Text from outside for a JSON string, which must be UTF-8: as it is, or when
// it is not UTF-8 (an argument a run refused, a key that is not UTF-8 hidden
// inside a character) its bytes shown as the lines show them.
std::string as_utf8(std::string text);

}  // namespace dorv
