/*
 * Holds a table of scripted runs, each pairing the answers that steer a run with the status,
 * printed lines and requests expected of it. An entry scripts only what departs from the defaults,
 * so it lists more requests than answers. The table is built on first use and shared by its
 * callers, and a lookup by name hands out a reference into it.
 */
#include "support/baseline_scenarios.h"

#include "support/answers.h"
#include "support/messages.h"
#include "support/named.h"

namespace test_support {

namespace {

// A character short of a baseline value, and one beyond.
const std::string kValueOneShort(63, 'a');
// The lengths 63 and 65 enclose the 64 characters of kBaselineValue, so a length check that is off
// by one in either direction takes one of them for a finished value and ends the queries early.
const std::string kValueOneLong(65, 'b');

}  // namespace

// The first call must not come from the initialiser of a global in another file: the two value
// strings above may not be constructed yet at that point.
const std::vector<BaselineScenario>& baseline_scenarios() {
  // Members left out keep the defaults of the struct. Scripted answers go first, then the
  // defaults: with one conflict() for kAdd, the second kAdd gets the default registration, and the
  // two odd baseline values are followed by a third kQuery that succeeds. After two conflicts no
  // kQuery is sent, so the digest stays the "OLD" of kConfigWithDigest.
  static const std::vector<BaselineScenario> scenarios = {
      {.name = "FirstRegistrationSucceeds",
       .status = 0,
       .lines = {kRegistering, kRegistered, kUpdated},
       .actions = {kGet, kAdd, kQuery, kUpdate}},
      {.name = "ConflictThenRegistered",
       .answers = {{kAdd, conflict()}},
       .status = 0,
       .lines = {kRegistering, kRegistered, kUpdated},
       .actions = {kGet, kAdd, kDelete, kAdd, kQuery, kUpdate}},
      {.name = "TwoConflictsSkipTheBaseline",
       .answers = {{kAdd, conflict()}, {kAdd, conflict()}},
       .status = 0,
       .lines = {kAlreadyRegistered, kBaselineSkipped, kUpdated},
       .actions = {kGet, kAdd, kDelete, kAdd, kUpdate},
       .digest_sent = "OLD"},
      {.name = "RegistrationFails",
       .answers = {{kAdd, error_answer(400, "镜像地址无效")}},
       .status = 1,
       .lines = {kRegistrationFailed + "镜像地址无效"},
       .actions = {kGet, kAdd}},
      {.name = "SecondRegistrationFails",
       .answers = {{kAdd, conflict()}, {kAdd, error_answer(403, "denied")}},
       .status = 1,
       .lines = {kRegistrationFailed + "denied"},
       .actions = {kGet, kAdd, kDelete, kAdd}},
      {.name = "DeletionFails",
       .answers = {{kAdd, conflict()}, {kDelete, error_answer(403, "denied")}},
       .status = 1,
       .lines = {kDeletionFailed},
       .actions = {kGet, kAdd, kDelete}},
      {.name = "QueryFails",
       .answers = {{kQuery, error_answer(404, "基线不存在")}},
       .status = 1,
       .lines = {kRegistering, kQueryFailed + "基线不存在"},
       .actions = {kGet, kAdd, kQuery}},
      {.name = "ComputationFails",
       .answers = {{kQuery, baseline_answer("status=failed")}},
       .status = 1,
       .lines = {kRegistering, kComputationFailed},
       .actions = {kGet, kAdd, kQuery}},
      {.name = "ValuesOf63And65CharactersAreWaitedOut",
       .answers = {{kQuery, baseline_answer(kValueOneShort)},
                   {kQuery, baseline_answer(kValueOneLong)}},
       .status = 0,
       .lines = {kRegistering, kRegistered, kUpdated},
       .actions = {kGet, kAdd, kQuery, kQuery, kQuery, kUpdate}},
      {.name = "NullResultHasNoImageId",
       .answers = {{kAdd, ok("null")}},
       .status = 3,
       .lines = {kRegistering},
       .actions = {kGet, kAdd},
       .failure = "ImageId"},
      {.name = "ResultWithoutImageId",
       .answers = {{kAdd, ok("{}")}},
       .status = 3,
       .lines = {kRegistering},
       .actions = {kGet, kAdd},
       .failure = "ImageId"},
      {.name = "ImageIdNeitherTextNorInteger",
       .answers = {{kAdd, ok(R"({"ImageId":7.5})")}},
       .status = 3,
       .lines = {kRegistering},
       .actions = {kGet, kAdd},
       .failure = "ImageId"},
      // The member is read only for the update, after the whole baseline phase.
      {.name = "NoReplicaCount",
       .status = 3,
       .lines = {kRegistering, kRegistered},
       .actions = {kGet, kAdd, kQuery},
       .failure = "ReplicaCount",
       .config = R"({"PrimeContainer":{},"Service":{},"CapUnitAffinity":{}})"},
      {.name = "UpdateFails",
       .answers = {{kUpdate, error_answer(400, "配置无效")}},
       .status = 3,
       .lines = {kRegistering, kRegistered},
       .actions = {kGet, kAdd, kQuery, kUpdate},
       .failure = "配置无效"},
  };
  return scenarios;
}

const BaselineScenario& baseline_scenario(const std::string& name) {
  // The comparison is by content, and the first match wins, so a second entry with the same name
  // could not be reached here.
  return named(baseline_scenarios(), name);
}

}  // namespace test_support
