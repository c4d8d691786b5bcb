#include "commands/run_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dorv {
namespace {

using Change = RunState::Change;

TEST(RunState, InterruptedLineSaysWhereTheServiceStands) {
  struct Case {
    const char* name;
    std::function<void(RunState&)> steps;
    std::string line;
    std::string unknown;
  };
  const std::vector<Case> cases = {
      {"Fresh", [](RunState&) {}, "中断：服务未作任何更改", ""},
      {"RegistrationUnderWay", [](RunState& s) { s.started(Change::registration); },
       "中断：基线注册请求已发出，结果未知，服务配置未更新", "基线注册请求已发出，结果未知"},
      {"Conflict",
       [](RunState& s) {
         s.started(Change::registration);
         s.refused();
       },
       "中断：服务未作任何更改", ""},
      {"Registered",
       [](RunState& s) {
         s.started(Change::registration);
         s.made(Change::registration);
       },
       "中断：镜像基线已注册，服务配置未更新", ""},
      {"DeletedThenRegistering",
       [](RunState& s) {
         s.made(Change::deletion);
         s.started(Change::registration);
       },
       "中断：镜像原有基线已删除，基线注册请求已发出，结果未知，服务配置未更新",
       "基线注册请求已发出，结果未知"},
      {"DeletedAndRegistered",
       [](RunState& s) {
         s.made(Change::deletion);
         s.made(Change::registration);
       },
       "中断：镜像原有基线已删除，镜像基线已注册，服务配置未更新", ""},
      {"UpdateSent",
       [](RunState& s) {
         s.made(Change::registration);
         s.started(Change::update);
       },
       "中断：配置更新请求已发出，结果未知", "配置更新请求已发出，结果未知"},
      {"Updated",
       [](RunState& s) {
         s.started(Change::update);
         s.made(Change::update);
       },
       "中断：服务配置已更新", ""},
  };
  for (const Case& c : cases) {
    RunState state;
    c.steps(state);
    EXPECT_EQ(state.interrupted_line(), c.line) << c.name;
    EXPECT_EQ(state.unknown_outcome(), c.unknown) << c.name;
  }
}

}  // namespace
}  // namespace dorv
