/*
 * Keeps one line on the terminal up to date by redrawing it in place. retrying and request_retried
 * store what changed, then call draw, which builds the whole text anew from the stored fields. A
 * retry counts only between started and ended, and ended wipes the line if one was drawn.
 */
#include "commands/progress_line.h"

#include "api/api_errors.h"

namespace dorv {

namespace {
constexpr char kToLineStart[] = "\r";
constexpr char kEraseToEnd[] = "\033[K";
}  // namespace

std::string waited_and_queried(std::chrono::seconds waited, int queries) {
  return "已等待 " + std::to_string(waited.count()) + " 秒，已查询 " + std::to_string(queries) +
         " 次";
}

void ProgressLine::started(const std::string&) { waiting_ = true; }

void ProgressLine::retrying(int queries, std::chrono::seconds waited) {
  queries_ = queries;
  waited_ = waited;
  retry_.clear();
  draw();
}

void ProgressLine::request_retried(const zelmorasdkcore::RetryNotice& notice) {
  // A retry after ended would otherwise draw again the line that ended had wiped.
  if (!waiting_) return;
  retry_ = describe_retry(notice, console_.secrets());
  draw();
}

void ProgressLine::draw() {
  // Erasing after the text clears what a longer line before it left.
  const std::string text = "等待基线值… " + waited_and_queried(waited_, queries_) +
                           (retry_.empty() ? "" : "；" + retry_);
  out_ << kToLineStart << console_.converted(text) << kEraseToEnd << std::flush;
  drawn_ = true;
}

void ProgressLine::ended() {
  waiting_ = false;
  if (!drawn_) return;
  out_ << kToLineStart << kEraseToEnd << std::flush;
  drawn_ = false;
}

}  // namespace dorv
