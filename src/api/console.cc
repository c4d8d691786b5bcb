#include "api/console.h"

#include <algorithm>
#include <cstdio>

#include "zelmorasdkcore/redaction.h"

namespace dorv {

void Console::hide(std::string_view secret) const {
  // The lines show outside text with its control characters escaped.
  for (std::string form : {std::string(secret), escape_control(secret)}) {
    if (form.empty()) continue;
    if (std::find(secrets_->begin(), secrets_->end(), form) == secrets_->end()) {
      secrets_->push_back(std::move(form));
    }
  }
}

std::string Console::redacted(std::string_view text) const {
  std::string shown(text);
  for (const std::string& secret : *secrets_) shown = zelmorasdkcore::redact(shown, {secret});
  return shown;
}

std::string Console::written(std::string_view line) const {
  return charset_.from_utf8(redacted(line));
}

void Console::print_line(std::string_view text) const {
  const std::string line = written(text);
  // A closed pipe shows up here as EPIPE because main ignores SIGPIPE; either
  // way a lost line must not end in a run reported as a success.
  if (std::fwrite(line.data(), 1, line.size(), out_) != line.size() ||
      std::fputc('\n', out_) == EOF || std::fflush(out_) == EOF) {
    throw OutputLost();
  }
}

void Console::end_run(std::string_view line, int status) const {
  print_line(line);
  throw RunEnded(std::string(line), status);
}

}  // namespace dorv
