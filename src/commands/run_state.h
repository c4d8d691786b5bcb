// What a run of update-image has done at the service so far, kept in one
// place so that a run cut short can say where the service stands.
#pragma once

#include <optional>
#include <string>

namespace dorv {

class RunState {
 public:
  enum class Change { deletion, registration, update };

  // The request that makes the change has been started; until made() or
  // refused() its outcome is unknown.
  void started(Change change) { pending_ = change; }
  // The service answered that the change is made.
  void made(Change change);
  // The service answered that it made no change (a conflict).
  void refused() { pending_.reset(); }

  // Whether nothing was done or sent at the service yet.
  bool untouched() const { return !deleted_ && !registered_ && !updated_ && !pending_; }
  // Where the service stands, e.g. "镜像基线已注册，服务配置未更新".
  std::string standing() const;
  // The line of an interrupted run: "中断：" and where the service stands.
  std::string interrupted_line() const;
  // What a request that got no answer leaves unknown; "" when none is pending.
  std::string unknown_outcome() const;
  // Whether the change was made: nullopt while its request awaits its answer.
  std::optional<bool> made_change(Change change) const;

 private:
  bool deleted_ = false;
  bool registered_ = false;
  bool updated_ = false;
  std::optional<Change> pending_;
};

}  // namespace dorv
