/*
 * Tracks three kinds of change, each in a slot that holds the weightiest outcome settled so far
 * and a flag for a request under way, and puts them into words. started raises the flag and moves
 * the change to the end of order_; settle lowers it and may raise the outcome. The queries read
 * through outcome, where the flag overrides what is stored, and the texts follow order_.
 */
#include "commands/run_state.h"

#include <algorithm>

namespace dorv {

namespace {

using Change = RunState::Change;
using Outcome = RunState::Outcome;

constexpr char kInterrupted[] = "中断：";
constexpr char kNothingChanged[] = "服务未作任何更改";
constexpr char kConfigNotUpdated[] = "服务配置未更新";
constexpr char kConfigUpdated[] = "服务配置已更新";
constexpr char kDeleted[] = "镜像原有基线已删除";
constexpr char kRegistered[] = "镜像基线已注册";

const char* unknown_text(Change change) {
  switch (change) {
    case Change::deletion:
      return "基线删除请求已发出，结果未知";
    case Change::registration:
      return "基线注册请求已发出，结果未知";
    case Change::update:
      return "配置更新请求已发出，结果未知";
  }
  return "";
}

// How much an outcome tells of what the service may hold: the more telling
// one of two requests for the same change stands.
int weight(Outcome outcome) {
  switch (outcome) {
    case Outcome::not_sent:
      return 0;
    case Outcome::refused:
      return 1;
    case Outcome::unknown:
      return 2;
    case Outcome::made:
      return 3;
  }
  return 0;
}

}  // namespace

const char* RunState::made_text(Change change) {
  switch (change) {
    case Change::deletion:
      return kDeleted;
    case Change::registration:
      return kRegistered;
    case Change::update:
      return kConfigUpdated;
  }
  return "";
}

void RunState::started(Change change) {
  slot(change).under_way = true;
  // Drops the earlier entry first, so that a change is listed once: registration, deletion,
  // registration leaves deletion, registration.
  order_.erase(std::remove(order_.begin(), order_.end(), change), order_.end());
  order_.push_back(change);
}

void RunState::settle(Change change, Outcome outcome) {
  // A change settled without started still needs its place, since the texts and untouched look
  // only at order_.
  if (std::find(order_.begin(), order_.end(), change) == order_.end()) order_.push_back(change);
  Slot& settled = slot(change);
  settled.under_way = false;
  // Unknown (2) then refused (1) stays unknown; a later made (3) replaces it.
  if (weight(outcome) > weight(settled.outcome)) settled.outcome = outcome;
}

RunState::Outcome RunState::outcome(Change change) const {
  // The stored outcome survives beneath the flag: a change made and then asked for again reads
  // unknown until settled, then made.
  return slot(change).under_way ? Outcome::unknown : slot(change).outcome;
}

std::optional<bool> RunState::made_change(Change change) const {
  const Outcome known = outcome(change);
  if (known == Outcome::unknown) return std::nullopt;
  return known == Outcome::made;
}

bool RunState::untouched() const {
  return std::none_of(order_.begin(), order_.end(), [this](Change change) {
    return outcome(change) == Outcome::made || outcome(change) == Outcome::unknown;
  });
}

std::string RunState::unknown_outcome() const {
  std::string unknown;
  for (Change change : order_) {
    if (outcome(change) != Outcome::unknown) continue;
    if (!unknown.empty()) unknown += "，";
    unknown += unknown_text(change);
  }
  return unknown;
}

std::string RunState::standing() const {
  // Once the update may have been made, what it did is what matters, beside
  // every change left unknown.
  const Outcome update = outcome(Change::update);
  const bool update_out = update == Outcome::made || update == Outcome::unknown;
  std::string done;
  for (Change change : order_) {
    if (change == Change::update) continue;
    const Outcome known = outcome(change);
    if (known == Outcome::unknown) done += std::string(unknown_text(change)) + "，";
    // With the registration made and the update unknown, only the update is named.
    if (known == Outcome::made && !update_out) done += std::string(made_text(change)) + "，";
  }
  if (update == Outcome::unknown) return done + unknown_text(Change::update);
  if (update == Outcome::made) return done + kConfigUpdated;
  // Each part of done ends in a comma, ready for the closing words. It is empty here when nothing
  // was made or left unknown, so a refused update alone gives kNothingChanged.
  return done.empty() ? kNothingChanged : done + kConfigNotUpdated;
}

std::string RunState::interrupted_line() const { return kInterrupted + standing(); }

}  // namespace dorv
