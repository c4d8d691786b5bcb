#include "commands/plain_progress.h"

#include <ctime>
#include <utility>

#include "api/api_errors.h"
#include "commands/progress_line.h"
#include "console/console.h"

namespace dorv {

namespace {

using std::chrono::steady_clock;

// 2026-12-18T10:00:00Z
std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // The size of the sample includes its terminating null, so the buffer holds the 20 characters of
  // a stamp exactly; a longer format needs a longer sample.
  char text[sizeof "2026-12-18T10:00:00Z"];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

PlainProgress::PlainProgress(std::ostream& out, Console console, const std::string& service_id,
                             std::chrono::milliseconds heartbeat)
    : out_(out),
      console_(std::move(console)),
      service_("机密容器'" + shown(service_id, console_.secrets()) + "'："),
      heartbeat_(heartbeat) {}

void PlainProgress::started(const std::string& image_id) {
  began_ = last_heartbeat_ = steady_clock::now();
  line("开始等待基线值，ImageId：" + shown(image_id, console_.secrets()));
}

void PlainProgress::answered(const std::string& ref_value) {
  ++queries_;
  if (queries_ == 1 || ref_value != last_value_) {
    line("RefValue：" + shown(ref_value, console_.secrets()));
    last_value_ = ref_value;
  }
}

void PlainProgress::retrying(int /*queries*/, std::chrono::seconds /*waited*/) { waiting(); }

void PlainProgress::waiting() {
  if (steady_clock::now() - last_heartbeat_ >= heartbeat_) {
    // Value and retry lines leave this time point alone, so a heartbeat can follow closely on one
    // of them.
    last_heartbeat_ = steady_clock::now();
    line("仍在等待基线值，" + waited_and_queries());
  }
}

void PlainProgress::request_retried(const zelmorasdkcore::RetryNotice& notice) {
  line(describe_retry(notice, console_.secrets()));
}

void PlainProgress::change_made(const std::string& made) { line(made); }

void PlainProgress::ended() { line("基线等待结束，" + waited_and_queries()); }

std::string PlainProgress::waited_and_queries() const {
  const auto waited =
      std::chrono::duration_cast<std::chrono::seconds>(steady_clock::now() - began_);
  return waited_and_queried(waited, queries_);
}

void PlainProgress::line(const std::string& text) const {
  out_ << console_.converted(utc_now() + ' ' + service_ + text) << std::endl;
}

}  // namespace dorv
