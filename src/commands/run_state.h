// What a run of update-image has done at the service so far, kept in one
// place so that a run cut short can say where the service stands.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class RunState {
 public:
  enum class Change { deletion, registration, update };
  // What the service did with a change, as far as the run can tell.
  enum class Outcome {
    not_sent,  // no request for it has gone out
    made,      // the service answered that it made it
    refused,   // it did not make it: it said so, or no attempt reached it
    unknown,   // an attempt may have reached it, and no answer tells
  };

  // The request that makes the change has been started; until settled its
  // outcome is unknown.
  void started(Change change);
  // What the request came to. A change asked for twice (the registration
  // after a conflict) keeps what the first request may have done: made
  // stands against any later outcome, unknown against a refusal.
  void settle(Change change, Outcome outcome);
  Outcome outcome(Change change) const;

  // Whether nothing was made, or may have been, at the service yet.
  bool untouched() const;
  // Where the service stands, e.g. "镜像基线已注册，服务配置未更新".
  std::string standing() const;
  // The line of an interrupted run: "中断：" and where the service stands.
  std::string interrupted_line() const;
  // Every change whose outcome is unknown, e.g. "基线注册请求已发出，结果未知";
  // "" when there is none.
  std::string unknown_outcome() const;
  // Whether the change was made: nullopt while its outcome is unknown.
  std::optional<bool> made_change(Change change) const;

  // The words that say a change was made, e.g. "镜像基线已注册".
  static const char* made_text(Change change);

 private:
  struct Slot {
    Outcome outcome = Outcome::not_sent;
    bool under_way = false;
  };
  const Slot& slot(Change change) const { return slots_[static_cast<std::size_t>(change)]; }
  Slot& slot(Change change) { return slots_[static_cast<std::size_t>(change)]; }

  std::array<Slot, 3> slots_{};
  // The changes in the order of their last request, as the lines name them.
  std::vector<Change> order_;
};

}  // namespace dorv
