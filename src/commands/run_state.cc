#include "commands/run_state.h"

namespace dorv {

namespace {

constexpr char kInterrupted[] = "中断：";
constexpr char kNothingChanged[] = "服务未作任何更改";
constexpr char kConfigNotUpdated[] = "服务配置未更新";
constexpr char kConfigUpdated[] = "服务配置已更新";
constexpr char kDeleted[] = "镜像原有基线已删除";
constexpr char kRegistered[] = "镜像基线已注册";

const char* unknown_text(RunState::Change change) {
  switch (change) {
    case RunState::Change::deletion:
      return "基线删除请求已发出，结果未知";
    case RunState::Change::registration:
      return "基线注册请求已发出，结果未知";
    case RunState::Change::update:
      return "配置更新请求已发出，结果未知";
  }
  return "";
}

}  // namespace

void RunState::made(Change change) {
  pending_.reset();
  switch (change) {
    case Change::deletion:
      deleted_ = true;
      break;
    case Change::registration:
      registered_ = true;
      break;
    case Change::update:
      updated_ = true;
      break;
  }
}

std::optional<bool> RunState::made_change(Change change) const {
  if (pending_ == change) return std::nullopt;
  switch (change) {
    case Change::deletion:
      return deleted_;
    case Change::registration:
      return registered_;
    case Change::update:
      return updated_;
  }
  return false;
}

std::string RunState::unknown_outcome() const { return pending_ ? unknown_text(*pending_) : ""; }

std::string RunState::standing() const {
  // Once the update has gone out, its fate is all that matters.
  if (pending_ == Change::update) return unknown_outcome();
  if (updated_) return kConfigUpdated;
  std::string done;
  if (deleted_) done += std::string(kDeleted) + "，";
  if (registered_) done += std::string(kRegistered) + "，";
  if (pending_) done += unknown_outcome() + "，";
  return done.empty() ? kNothingChanged : done + kConfigNotUpdated;
}

std::string RunState::interrupted_line() const { return kInterrupted + standing(); }

}  // namespace dorv
