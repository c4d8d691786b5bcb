#include "commands/progress_line.h"

namespace dorv {

namespace {
constexpr char kToLineStart[] = "\r";
constexpr char kEraseToEnd[] = "\033[K";
}  // namespace

void ProgressLine::draw(int queries, std::chrono::seconds waited) {
  if (out_ == nullptr) return;
  // Erasing after the text clears what a longer line before it left.
  *out_ << kToLineStart << "等待基线值… 已等待 " << waited.count() << " 秒，已查询 " << queries
        << " 次" << kEraseToEnd << std::flush;
  drawn_ = true;
}

void ProgressLine::erase() {
  if (!drawn_) return;
  *out_ << kToLineStart << kEraseToEnd << std::flush;
  drawn_ = false;
}

PollObserver ProgressLine::observer() {
  return PollObserver{[this](int queries, std::chrono::seconds waited) { draw(queries, waited); },
                      [this] { erase(); }};
}

}  // namespace dorv
