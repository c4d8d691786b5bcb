/*
 * Replays sequences of requests on a fresh RunState and compares its texts and flags with the
 * expected ones. Each case lists its requests in order: the loop calls started for every one and
 * settle only for those that have an outcome, so the others stay under way. The flags a case
 * leaves out expect false, so it names only those that differ.
 */
#include "commands/run_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dorv {
namespace {

using Change = RunState::Change;
using Outcome = RunState::Outcome;

// A request for a change and what it came to; nullopt: still under way.
struct Asked {
  Change change;
  std::optional<Outcome> outcome;
};

constexpr Change kDeletion = Change::deletion;
constexpr Change kRegistration = Change::registration;
constexpr Change kUpdate = Change::update;

TEST(RunState, SaysWhereTheServiceStandsAndWhatIsUnknown) {
  struct Case {
    const char* name;
    std::vector<Asked> asked;
    std::string line;     // the line an interruption prints
    std::string unknown;  // the changes whose outcome is unknown, or ""
    // BaselineDeleted, BaselineRegistered, ConfigurationUpdated; nullopt: unknown
    std::optional<bool> deleted = false, registered = false, updated = false;
    bool untouched = false;  // nothing made, or may have been
  };
  // A request under way and one settled as unknown read the same, so RegistrationUnderWay and
  // OnlyAnUnknownRegistration expect equal values. In DeletedThenRegistering the second
  // registration request moves that change behind the deletion, which is why the line names the
  // deletion first.
  const Case cases[] = {
      {.name = "Fresh",
       .asked = {},
       .line = "中断：服务未作任何更改",
       .unknown = "",
       .untouched = true},
      {.name = "RegistrationUnderWay",
       .asked = {{kRegistration, std::nullopt}},
       .line = "中断：基线注册请求已发出，结果未知，服务配置未更新",
       .unknown = "基线注册请求已发出，结果未知",
       .registered = std::nullopt},
      {.name = "Conflict",
       .asked = {{kRegistration, Outcome::refused}},
       .line = "中断：服务未作任何更改",
       .unknown = "",
       .untouched = true},
      // Nothing made, and the one change asked for may have been.
      {.name = "OnlyAnUnknownRegistration",
       .asked = {{kRegistration, Outcome::unknown}},
       .line = "中断：基线注册请求已发出，结果未知，服务配置未更新",
       .unknown = "基线注册请求已发出，结果未知",
       .registered = std::nullopt},
      {.name = "Registered",
       .asked = {{kRegistration, Outcome::made}},
       .line = "中断：镜像基线已注册，服务配置未更新",
       .unknown = "",
       .registered = true},
      {.name = "DeletedThenRegistering",
       .asked = {{kRegistration, Outcome::refused},
                 {kDeletion, Outcome::made},
                 {kRegistration, std::nullopt}},
       .line = "中断：镜像原有基线已删除，基线注册请求已发出，结果未知，服务配置未更新",
       .unknown = "基线注册请求已发出，结果未知",
       .deleted = true,
       .registered = std::nullopt},
      {.name = "DeletedAndRegistered",
       .asked = {{kRegistration, Outcome::refused},
                 {kDeletion, Outcome::made},
                 {kRegistration, Outcome::made}},
       .line = "中断：镜像原有基线已删除，镜像基线已注册，服务配置未更新",
       .unknown = "",
       .deleted = true,
       .registered = true},
      // A registration left unknown stays so through the deletion and a
      // later refusal; every unknown is named, in the order of its request.
      {.name = "UnknownRegistrationThenUnknownDeletion",
       .asked = {{kRegistration, Outcome::unknown}, {kDeletion, Outcome::unknown}},
       .line = "中断：基线注册请求已发出，结果未知，基线删除请求已发出，结果未知，服务配置未更新",
       .unknown = "基线注册请求已发出，结果未知，基线删除请求已发出，结果未知",
       .deleted = std::nullopt,
       .registered = std::nullopt},
      {.name = "UnknownRegistrationThenRefusedOne",
       .asked = {{kRegistration, Outcome::unknown},
                 {kDeletion, Outcome::made},
                 {kRegistration, Outcome::refused}},
       .line = "中断：镜像原有基线已删除，基线注册请求已发出，结果未知，服务配置未更新",
       .unknown = "基线注册请求已发出，结果未知",
       .deleted = true,
       .registered = std::nullopt},
      {.name = "UnknownRegistrationThenMadeOne",
       .asked = {{kRegistration, Outcome::unknown},
                 {kDeletion, Outcome::made},
                 {kRegistration, Outcome::made}},
       .line = "中断：镜像原有基线已删除，镜像基线已注册，服务配置未更新",
       .unknown = "",
       .deleted = true,
       .registered = true},
      {.name = "UpdateSent",
       .asked = {{kRegistration, Outcome::made}, {kUpdate, std::nullopt}},
       .line = "中断：配置更新请求已发出，结果未知",
       .unknown = "配置更新请求已发出，结果未知",
       .registered = true,
       .updated = std::nullopt},
      {.name = "UpdateRefused",
       .asked = {{kRegistration, Outcome::made}, {kUpdate, Outcome::refused}},
       .line = "中断：镜像基线已注册，服务配置未更新",
       .unknown = "",
       .registered = true},
      {.name = "UpdateSentAfterAnUnknownRegistration",
       .asked = {{kRegistration, Outcome::unknown}, {kUpdate, std::nullopt}},
       .line = "中断：基线注册请求已发出，结果未知，配置更新请求已发出，结果未知",
       .unknown = "基线注册请求已发出，结果未知，配置更新请求已发出，结果未知",
       .registered = std::nullopt,
       .updated = std::nullopt},
      {.name = "Updated",
       .asked = {{kRegistration, Outcome::made}, {kUpdate, Outcome::made}},
       .line = "中断：服务配置已更新",
       .unknown = "",
       .registered = true,
       .updated = true},
  };
  for (const Case& c : cases) {
    // All cases share one test and the checks go on after a failure, so the name tells which case
    // failed.
    SCOPED_TRACE(c.name);
    RunState state;
    for (const Asked& asked : c.asked) {
      // Asking again for a settled change puts it back under way and last in the order, so repeats
      // within a case matter.
      state.started(asked.change);
      // In UnknownRegistrationThenRefusedOne the last settle brings a refusal against a stored
      // unknown, and unknown stands; in UnknownRegistrationThenMadeOne made replaces it and the
      // unknown text becomes empty.
      if (asked.outcome) state.settle(asked.change, *asked.outcome);
    }
    // This covers standing as well, which supplies all but the lead. Updated expects only the
    // update's words although its registration was made, because an update that is made or unknown
    // hides the other made changes.
    EXPECT_EQ(state.interrupted_line(), c.line);
    // Unlike made changes, unknown ones are still named beside a sent update, joined by a comma
    // with none at the end.
    EXPECT_EQ(state.unknown_outcome(), c.unknown);
    // Comparing optionals keeps nullopt apart from false, so an unknown change cannot pass for one
    // that was not made.
    EXPECT_EQ(state.made_change(kDeletion), c.deleted);
    EXPECT_EQ(state.made_change(kRegistration), c.registered);
    EXPECT_EQ(state.made_change(kUpdate), c.updated);
    // True for Fresh and for Conflict, whose only request was refused; a single unknown outcome is
    // enough to make it false.
    EXPECT_EQ(state.untouched(), c.untouched);
  }
}

}  // namespace
}  // namespace dorv
