#include "commands/run_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace dorv {
namespace {

using Change = RunState::Change;
using Outcome = RunState::Outcome;

// A request for the change, and what it came to.
void ask(RunState& state, Change change, Outcome outcome) {
  state.started(change);
  state.settle(change, outcome);
}

TEST(RunState, SaysWhereTheServiceStandsAndWhatIsUnknown) {
  struct Case {
    const char* name;
    std::function<void(RunState&)> steps;
    std::string line;     // the line an interruption prints
    std::string unknown;  // the changes whose outcome is unknown, or ""
    // BaselineDeleted, BaselineRegistered, ConfigurationUpdated; nullopt: unknown
    std::optional<bool> deleted = false, registered = false, updated = false;
  };
  const Case cases[] = {
      {.name = "Fresh", .steps = [](RunState&) {}, .line = "中断：服务未作任何更改", .unknown = ""},
      {.name = "RegistrationUnderWay",
       .steps = [](RunState& s) { s.started(Change::registration); },
       .line = "中断：基线注册请求已发出，结果未知，服务配置未更新",
       .unknown = "基线注册请求已发出，结果未知",
       .registered = std::nullopt},
      {.name = "Conflict",
       .steps = [](RunState& s) { ask(s, Change::registration, Outcome::refused); },
       .line = "中断：服务未作任何更改",
       .unknown = ""},
      {.name = "Registered",
       .steps = [](RunState& s) { ask(s, Change::registration, Outcome::made); },
       .line = "中断：镜像基线已注册，服务配置未更新",
       .unknown = "",
       .registered = true},
      {.name = "DeletedThenRegistering",
       .steps =
           [](RunState& s) {
             ask(s, Change::registration, Outcome::refused);
             ask(s, Change::deletion, Outcome::made);
             s.started(Change::registration);
           },
       .line = "中断：镜像原有基线已删除，基线注册请求已发出，结果未知，服务配置未更新",
       .unknown = "基线注册请求已发出，结果未知",
       .deleted = true,
       .registered = std::nullopt},
      {.name = "DeletedAndRegistered",
       .steps =
           [](RunState& s) {
             ask(s, Change::registration, Outcome::refused);
             ask(s, Change::deletion, Outcome::made);
             ask(s, Change::registration, Outcome::made);
           },
       .line = "中断：镜像原有基线已删除，镜像基线已注册，服务配置未更新",
       .unknown = "",
       .deleted = true,
       .registered = true},
      // A registration left unknown stays so through the deletion and a
      // later refusal; both unknowns are named.
      {.name = "UnknownRegistrationThenUnknownDeletion",
       .steps =
           [](RunState& s) {
             ask(s, Change::registration, Outcome::unknown);
             ask(s, Change::deletion, Outcome::unknown);
           },
       .line = "中断：基线注册请求已发出，结果未知，基线删除请求已发出，结果未知，服务配置未更新",
       .unknown = "基线注册请求已发出，结果未知，基线删除请求已发出，结果未知",
       .deleted = std::nullopt,
       .registered = std::nullopt},
      {.name = "UnknownRegistrationThenRefusedOne",
       .steps =
           [](RunState& s) {
             ask(s, Change::registration, Outcome::unknown);
             ask(s, Change::deletion, Outcome::made);
             ask(s, Change::registration, Outcome::refused);
           },
       .line = "中断：镜像原有基线已删除，基线注册请求已发出，结果未知，服务配置未更新",
       .unknown = "基线注册请求已发出，结果未知",
       .deleted = true,
       .registered = std::nullopt},
      {.name = "UnknownRegistrationThenMadeOne",
       .steps =
           [](RunState& s) {
             ask(s, Change::registration, Outcome::unknown);
             ask(s, Change::deletion, Outcome::made);
             ask(s, Change::registration, Outcome::made);
           },
       .line = "中断：镜像原有基线已删除，镜像基线已注册，服务配置未更新",
       .unknown = "",
       .deleted = true,
       .registered = true},
      {.name = "UpdateSent",
       .steps =
           [](RunState& s) {
             s.made(Change::registration);
             s.started(Change::update);
           },
       .line = "中断：配置更新请求已发出，结果未知",
       .unknown = "配置更新请求已发出，结果未知",
       .registered = true,
       .updated = std::nullopt},
      {.name = "UpdateRefused",
       .steps =
           [](RunState& s) {
             s.made(Change::registration);
             ask(s, Change::update, Outcome::refused);
           },
       .line = "中断：镜像基线已注册，服务配置未更新",
       .unknown = "",
       .registered = true},
      {.name = "UpdateSentAfterAnUnknownRegistration",
       .steps =
           [](RunState& s) {
             ask(s, Change::registration, Outcome::unknown);
             s.started(Change::update);
           },
       .line = "中断：基线注册请求已发出，结果未知，配置更新请求已发出，结果未知",
       .unknown = "基线注册请求已发出，结果未知，配置更新请求已发出，结果未知",
       .registered = std::nullopt,
       .updated = std::nullopt},
      {.name = "Updated",
       .steps =
           [](RunState& s) {
             s.made(Change::registration);
             ask(s, Change::update, Outcome::made);
           },
       .line = "中断：服务配置已更新",
       .unknown = "",
       .registered = true,
       .updated = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state;
    c.steps(state);
    EXPECT_EQ(state.interrupted_line(), c.line);
    EXPECT_EQ(state.unknown_outcome(), c.unknown);
    EXPECT_EQ(state.made_change(Change::deletion), c.deleted);
    EXPECT_EQ(state.made_change(Change::registration), c.registered);
    EXPECT_EQ(state.made_change(Change::update), c.updated);
  }
}

}  // namespace
}  // namespace dorv
