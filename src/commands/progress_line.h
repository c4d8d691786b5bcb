// One live line on standard error while the baseline wait goes on, for a
// person at a terminal. Pipes and logs get none of it: they see exactly the
// tool's own lines.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <utility>

#include "api/dorv_api.h"
#include "console/console.h"

namespace dorv {

// How long the wait has gone on and how many queries it made, as every line
// about it says so: "已等待 N 秒，已查询 M 次".
std::string waited_and_queried(std::chrono::seconds waited, int queries);

class ProgressLine : public WaitObserver {
 public:
  // Draws on out, written as console writes its lines.
  explicit ProgressLine(std::ostream& out, Console console = Console())
      : out_(out), console_(std::move(console)) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void started(const std::string& image_id) override;
  // Redraws the line in place; an answer puts the last retry away.
  void retrying(int queries, std::chrono::seconds waited) override;
  // Leaves the cursor at the start of an empty line, so the next line
  // printed stands alone; nothing when the line is not drawn.
  void ended() override;
  // Shows the retry on the line until the next answer, while the wait goes
  // on; nothing outside it.
  void request_retried(const zelmorasdkcore::RetryNotice& notice) override;

 private:
  void draw();

  std::ostream& out_;
  const Console console_;
  bool waiting_ = false;
  bool drawn_ = false;
  int queries_ = 0;
  std::chrono::seconds waited_{0};
  std::string retry_;  // the last retry since an answer
};

}  // namespace dorv
