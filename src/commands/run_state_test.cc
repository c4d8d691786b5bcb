#include "commands/run_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace dorv {
namespace {

using Change = RunState::Change;

TEST(RunState, InterruptedLineSaysWhereTheServiceStands) {
  struct Case {
    const char* name;
    std::function<void(RunState&)> steps;
    std::string line;     // the line an interruption prints
    std::string unknown;  // the change whose outcome is unknown, or ""
  };
  const Case cases[] = {
      {.name = "Fresh", .steps = [](RunState&) {}, .line = "中断：服务未作任何更改", .unknown = ""},
      {.name = "RegistrationUnderWay",
       .steps = [](RunState& s) { s.started(Change::registration); },
       .line = "中断：基线注册请求已发出，结果未知，服务配置未更新",
       .unknown = "基线注册请求已发出，结果未知"},
      {.name = "Conflict",
       .steps =
           [](RunState& s) {
             s.started(Change::registration);
             s.refused();
           },
       .line = "中断：服务未作任何更改",
       .unknown = ""},
      {.name = "Registered",
       .steps =
           [](RunState& s) {
             s.started(Change::registration);
             s.made(Change::registration);
           },
       .line = "中断：镜像基线已注册，服务配置未更新",
       .unknown = ""},
      {.name = "DeletedThenRegistering",
       .steps =
           [](RunState& s) {
             s.made(Change::deletion);
             s.started(Change::registration);
           },
       .line = "中断：镜像原有基线已删除，基线注册请求已发出，结果未知，服务配置未更新",
       .unknown = "基线注册请求已发出，结果未知"},
      {.name = "DeletedAndRegistered",
       .steps =
           [](RunState& s) {
             s.made(Change::deletion);
             s.made(Change::registration);
           },
       .line = "中断：镜像原有基线已删除，镜像基线已注册，服务配置未更新",
       .unknown = ""},
      {.name = "UpdateSent",
       .steps =
           [](RunState& s) {
             s.made(Change::registration);
             s.started(Change::update);
           },
       .line = "中断：配置更新请求已发出，结果未知",
       .unknown = "配置更新请求已发出，结果未知"},
      {.name = "Updated",
       .steps =
           [](RunState& s) {
             s.started(Change::update);
             s.made(Change::update);
           },
       .line = "中断：服务配置已更新",
       .unknown = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state;
    c.steps(state);
    EXPECT_EQ(state.interrupted_line(), c.line);
    EXPECT_EQ(state.unknown_outcome(), c.unknown);
  }
}

}  // namespace
}  // namespace dorv
