#include "commands/progress_line.h"

namespace dorv {

namespace {
constexpr char kToLineStart[] = "\r";
constexpr char kEraseToEnd[] = "\033[K";
}  // namespace

std::string waited_and_queried(std::chrono::seconds waited, int queries) {
  return "已等待 " + std::to_string(waited.count()) + " 秒，已查询 " + std::to_string(queries) +
         " 次";
}

void ProgressLine::retrying(int queries, std::chrono::seconds waited) {
  // Erasing after the text clears what a longer line before it left.
  const std::string text = "等待基线值… " + waited_and_queried(waited, queries);
  out_ << kToLineStart << console_.written(text) << kEraseToEnd << std::flush;
  drawn_ = true;
}

void ProgressLine::ended() {
  if (!drawn_) return;
  out_ << kToLineStart << kEraseToEnd << std::flush;
  drawn_ = false;
}

}  // namespace dorv
