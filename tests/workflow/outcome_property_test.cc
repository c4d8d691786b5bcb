// One rule for any answers: the report's Service never says false where the
// service acted, never true where it did not, and null only where an attempt
// may have reached it; and the status and lines are those of the README's
// tables. Each schedule gives every request that changes something a random
// run of attempts that the fake plays (acted or not, then answered, dropped,
// failing, throttled or in conflict); the run is compared with what the fake
// did and with the tables, played by the model below.
//
// DORV_PROPERTY_SEED replays one seed; DORV_PROPERTY_SECONDS runs schedules
// for that long instead of the suite's few hundred (scripts/test's long run).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands/run_report.h"
#include "fake_service/fake_service.h"
#include "json/write.h"
#include "support/answers.h"
#include "support/messages.h"
#include "support/service_data.h"
#include "workflow/workflow_run.h"

namespace workflow {
namespace {

using dorv::RunState;
using fake_service::Attempt;
using namespace test_support;

constexpr int kSuiteSchedules = 300;

// One attempt of a schedule, and the status of the two 5xx kinds.
struct Drawn {
  Attempt attempt;
  int status = 500;
};

std::string describe_attempts(const std::vector<Drawn>& attempts) {
  const char* names[] = {"acted+answered", "acted+dropped", "dropped", "acted+", "", "429", "409"};
  std::string text;
  for (const Drawn& d : attempts) {
    if (!text.empty()) text += ", ";
    text += names[static_cast<int>(d.attempt)];
    if (d.attempt == Attempt::acted_then_5xx || d.attempt == Attempt::failed_5xx_without_acting) {
      text += std::to_string(d.status);
    }
  }
  return "[" + text + "]";
}

// The attempts each action gets, in order; a request takes from its action's
// queue as many as the client makes, so the second registration goes on
// where the first stopped.
struct Schedule {
  int max_attempts = 3;
  std::vector<Drawn> registrations, deletions, updates;

  std::string describe() const {
    return "max_attempts " + std::to_string(max_attempts) + ", registrations " +
           describe_attempts(registrations) + ", deletions " + describe_attempts(deletions) +
           ", updates " + describe_attempts(updates);
  }
};

Schedule draw(std::mt19937& random) {
  const auto attempts = [&random](int count) {
    std::vector<Drawn> drawn;
    std::uniform_int_distribution<int> kind(0, 6);
    const int acting[] = {500, 502, 504};
    const int failing[] = {500, 502, 503, 504};
    for (int i = 0; i < count; ++i) {
      Drawn d{static_cast<Attempt>(kind(random))};
      if (d.attempt == Attempt::acted_then_5xx) d.status = acting[random() % 3];
      if (d.attempt == Attempt::failed_5xx_without_acting) d.status = failing[random() % 4];
      drawn.push_back(d);
    }
    return drawn;
  };
  Schedule schedule;
  schedule.max_attempts = std::uniform_int_distribution<int>(1, 3)(random);
  schedule.registrations = attempts(6);
  schedule.deletions = attempts(3);
  schedule.updates = attempts(3);
  return schedule;
}

// What the client hears of one request, as the README's retry rules say.
struct Heard {
  enum { success, error, conflict, lost } ending = lost;
  bool may_have_reached = false;  // some attempt was lost or answered 500, 502 or 504
  bool acted = false;             // what the fake did, which the client cannot see
  std::string message;            // of the last error answer
};

// A 409 is a conflict to a registration, an error answer to any other request.
Heard play(std::deque<Drawn>& queue, int max_attempts, bool registration) {
  Heard heard;
  for (int made = 0; made < max_attempts && !queue.empty(); ++made) {
    const Drawn d = queue.front();
    queue.pop_front();
    switch (d.attempt) {
      case Attempt::acted_and_answered:
        heard.acted = true;
        heard.ending = Heard::success;
        return heard;
      case Attempt::acted_then_dropped:
      case Attempt::dropped_without_acting:
        heard.acted = heard.acted || d.attempt == Attempt::acted_then_dropped;
        heard.may_have_reached = true;
        heard.ending = Heard::lost;
        break;
      case Attempt::acted_then_5xx:
      case Attempt::failed_5xx_without_acting:
        heard.acted = heard.acted || d.attempt == Attempt::acted_then_5xx;
        heard.may_have_reached = heard.may_have_reached || d.status != 503;
        heard.ending = Heard::error;
        heard.message = "failing";
        break;
      case Attempt::throttled_429:
        heard.ending = Heard::error;
        heard.message = "too many requests";
        break;
      case Attempt::conflict_409:
        heard.ending = registration ? Heard::conflict : Heard::error;
        heard.message = "baseline exists";
        return heard;
    }
  }
  return heard;
}

using Outcome = RunState::Outcome;

Outcome outcome_of(const Heard& heard) {
  if (heard.ending == Heard::success) return Outcome::made;
  return heard.may_have_reached ? Outcome::unknown : Outcome::refused;
}

// The more telling of two requests for the same change.
Outcome merged(Outcome first, Outcome second) {
  const auto weight = [](Outcome o) {
    return o == Outcome::made ? 3 : o == Outcome::unknown ? 2 : o == Outcome::refused ? 1 : 0;
  };
  return weight(second) > weight(first) ? second : first;
}

// A run as the README's tables tell it.
struct Expected {
  int status = 0;
  std::vector<std::string> lines;
  Outcome deletion = Outcome::not_sent, registration = Outcome::not_sent,
          update = Outcome::not_sent;
  bool deletion_acted = false, registration_acted = false, update_acted = false;
};

// A registration as the tables tell it, with its line in e.
Heard play_registration(std::deque<Drawn>& registrations, int max_attempts, Expected& e) {
  Heard heard = play(registrations, max_attempts, true);
  e.registration = merged(e.registration, outcome_of(heard));
  e.registration_acted = e.registration_acted || heard.acted;
  if (heard.ending == Heard::success) e.lines.push_back(kRegistering);
  if (heard.ending == Heard::error) e.lines.push_back(kRegistrationFailed + heard.message);
  return heard;
}

// Whether a request ends the run: each does unless it succeeded (or, for a
// registration, conflicted); the status in e.
bool ends_run(const Heard& heard, Expected& e) {
  if (heard.ending == Heard::error) e.status = 1;  // the tool's own line
  if (heard.ending == Heard::lost) e.status = 3;
  return heard.ending == Heard::error || heard.ending == Heard::lost;
}

Expected model(const Schedule& schedule) {
  std::deque<Drawn> registrations(schedule.registrations.begin(), schedule.registrations.end());
  std::deque<Drawn> deletions(schedule.deletions.begin(), schedule.deletions.end());
  std::deque<Drawn> updates(schedule.updates.begin(), schedule.updates.end());
  Expected e;
  const Heard first = play_registration(registrations, schedule.max_attempts, e);
  if (ends_run(first, e)) return e;
  if (first.ending == Heard::conflict) {
    const Heard deletion = play(deletions, schedule.max_attempts, false);
    e.deletion = outcome_of(deletion);
    e.deletion_acted = deletion.acted;
    if (deletion.ending == Heard::error) e.lines.push_back(kDeletionFailed);
    if (ends_run(deletion, e)) return e;
    const Heard second = play_registration(registrations, schedule.max_attempts, e);
    if (ends_run(second, e)) return e;
    if (second.ending == Heard::conflict) {
      // The conflict may be with what this request's own lost attempt made.
      if (second.may_have_reached) {
        e.status = 3;
        return e;
      }
      e.lines.push_back(kAlreadyRegistered);
      e.lines.push_back(kBaselineSkipped);
    }
  }
  if (!e.lines.empty() && e.lines.back() == kRegistering) e.lines.push_back(kRegistered);
  const Heard update = play(updates, schedule.max_attempts, false);
  e.update = outcome_of(update);
  e.update_acted = update.acted;
  if (update.ending != Heard::success) {
    e.status = 3;
    return e;
  }
  e.lines.push_back(kUpdated);
  return e;
}

// A member of Service as the report writes it: "true", "false" or "null".
std::string as_reported(const json::Value& service, const char* member) {
  return json::write_compact(*service.as_object().find(member));
}

// What the tables say of a change, as the report would write it.
std::string as_written(Outcome outcome) {
  if (outcome == Outcome::unknown) return "null";
  return outcome == Outcome::made ? "true" : "false";
}

class OutcomePropertyTest : public testing::Test {
 protected:
  // Runs the schedule and checks it; returns whether it held.
  bool holds(const Schedule& schedule) {
    fake.clear();
    serve(fake, kSmallConfig);
    for (const Drawn& d : schedule.registrations) {
      fake.script(kAdd, scheduled(d, R"({"ImageId":")" + kImageId + R"("})"));
    }
    for (const Drawn& d : schedule.deletions) fake.script(kDelete, scheduled(d, "{}"));
    for (const Drawn& d : schedule.updates) fake.script(kUpdate, scheduled(d, "{}"));
    const Ran ran = run_workflow({.max_attempts = schedule.max_attempts}, fake);

    const Expected e = model(schedule);
    const json::Value service = dorv::service_changes(ran.state);
    bool held = true;
    const auto check = [&held](bool ok, const std::string& what) {
      if (!ok) ADD_FAILURE() << what;
      held = held && ok;
    };
    check(ran.status == e.status,
          "status " + std::to_string(ran.status) + ", the tables say " + std::to_string(e.status));
    check(ran.lines == e.lines, "the lines are not the tables'");
    const struct {
      const char* member;
      const std::string& action;
      Outcome expected;
      bool expected_acted;
    } changes[] = {
        {"BaselineDeleted", kDelete, e.deletion, e.deletion_acted},
        {"BaselineRegistered", kAdd, e.registration, e.registration_acted},
        {"ConfigurationUpdated", kUpdate, e.update, e.update_acted},
    };
    const std::vector<std::string> acted = fake.acted();
    for (const auto& change : changes) {
      const std::string reported = as_reported(service, change.member);
      const bool did = std::find(acted.begin(), acted.end(), change.action) != acted.end();
      check(did == change.expected_acted, std::string(change.member) + ": the model's schedule");
      // What the fake did against what the report says.
      if (reported != "null") {
        check((reported == "true") == did, std::string(change.member) + " says " + reported +
                                               " where the service " +
                                               (did ? "acted" : "did not act"));
      }
      check(reported == as_written(change.expected), std::string(change.member) + " says " +
                                                         reported + ", the tables " +
                                                         as_written(change.expected));
    }
    check(ran.state.unknown_outcome().empty() ==
              (e.deletion != Outcome::unknown && e.registration != Outcome::unknown &&
               e.update != Outcome::unknown),
          "unknown outcome '" + ran.state.unknown_outcome() + "'");
    return held;
  }

  static fake_service::Answer scheduled(const Drawn& d, const std::string& result_json) {
    return fake_service::scheduled_answer(d.attempt, fake_service::result_body(result_json),
                                          d.status);
  }

  fake_service::FakeService fake;
};

TEST_F(OutcomePropertyTest, TheReportSaysWhatTheServiceDidForAnySchedule) {
  const char* given_seed = std::getenv("DORV_PROPERTY_SEED");
  const char* given_seconds = std::getenv("DORV_PROPERTY_SECONDS");
  // The suite's schedules are the same from run to run; a long run draws new ones.
  const unsigned first_seed = given_seed != nullptr ? static_cast<unsigned>(std::stoul(given_seed))
                              : given_seconds != nullptr ? std::random_device{}()
                                                         : 20261219u;
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::seconds(given_seconds != nullptr ? std::stol(given_seconds) : 0);
  const int schedules = given_seed != nullptr ? 1 : kSuiteSchedules;
  int ran = 0;
  for (unsigned seed = first_seed;; ++seed, ++ran) {
    if (given_seconds != nullptr ? std::chrono::steady_clock::now() >= until : ran >= schedules) {
      break;
    }
    std::mt19937 random(seed);
    const Schedule schedule = draw(random);
    SCOPED_TRACE("DORV_PROPERTY_SEED=" + std::to_string(seed) + ": " + schedule.describe());
    if (!holds(schedule)) break;  // one schedule's failures are enough to read
  }
  std::printf("%d schedules from seed %u\n", ran, first_seed);
}

}  // namespace
}  // namespace workflow
