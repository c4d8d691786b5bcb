#include "console/console.h"

#include <cstdio>

#include "text/utf8.h"

namespace dorv {

std::string Console::converted(std::string line) const {
  // In UTF-8 the line is written as it is: a copy of a long line would hold
  // it once more.
  if (charset_.is_utf8()) return line;
  return charset_.from_utf8(line);
}

void Console::print_line(std::string_view text) const {
  Text line(*this);
  line.append(text);
  line.end();
}

// The character set converts whole characters, which a piece may cut: the
// text is written a run of whole lines at a time.
void Console::Text::append(std::string_view piece) {
  pending_ += piece;
  const std::size_t last_break = pending_.rfind('\n');
  if (last_break == std::string::npos) return;
  write(std::string_view(pending_).substr(0, last_break + 1));
  pending_.erase(0, last_break + 1);
}

void Console::Text::end() {
  write(pending_);
  pending_.clear();
  // A closed pipe shows up here as EPIPE because main ignores SIGPIPE; either
  // way a lost line must not end in a run reported as a success.
  if (std::fputc('\n', console_.out_) == EOF || std::fflush(console_.out_) == EOF) {
    console_.stop_if_interrupted();
    if (console_.lost_ends_run()) throw OutputLost();
  }
}

void Console::Text::write(std::string_view lines) {
  // Each piece of a long dump would block again on a stream that does not
  // drain until the next nudge cut it short.
  console_.stop_if_interrupted();
  const std::string written = console_.converted(std::string(lines));
  if (std::fwrite(written.data(), 1, written.size(), console_.out_) != written.size()) {
    console_.stop_if_interrupted();
    if (console_.lost_ends_run()) throw OutputLost();
  }
}

void Console::stop_if_interrupted() const {
  if (interrupted_ && interrupted_()) throw Interrupted();
}

std::string shown(std::string_view outside, const zelmorasdkcore::Secrets& secrets) {
  return escape_control(secrets.redact(outside));
}

std::string as_utf8(std::string text) {
  if (text::utf8::valid(text)) return text;
  return escape_control(text);
}

void Console::end_run(std::string_view line, ExitStatus status) const {
  print_line(line);
  throw RunEnded(std::string(line), status);
}

}  // namespace dorv
