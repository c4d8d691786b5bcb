#include "commands/change_request.h"

namespace dorv {

RunState::Outcome outcome_of_last_request(const DORVApi& api) {
  if (api.last_request_succeeded()) return RunState::Outcome::made;
  return api.last_request_may_have_reached() ? RunState::Outcome::unknown
                                             : RunState::Outcome::refused;
}

void request_change(const DORVApi& api, RunState& state, RunState::Change change,
                    const std::function<RunState::Outcome()>& send) {
  // Marked before sending, so a state read during send gives the change as unknown, not as
  // not_sent.
  state.started(change);
  RunState::Outcome outcome = RunState::Outcome::unknown;
  try {
    outcome = send();
  } catch (...) {
    state.settle(change, outcome_of_last_request(api));
    throw;
  }
  state.settle(change, outcome);
}

void tell_made(WaitObserver* observer, RunState::Change change, const std::string& detail) {
  if (observer != nullptr) observer->change_made(RunState::made_text(change) + detail);
}

}  // namespace dorv
