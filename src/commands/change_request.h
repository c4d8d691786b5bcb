// A request that changes something at the service (a deletion, a
// registration, the update), with the run's state kept up to date however it
// ends.
#pragma once

#include <functional>
#include <string>

#include "api/dorv_api.h"
#include "commands/run_state.h"

namespace dorv {

// What the last request of api came to when it did not end as asked: made
// when the service answered it with success (an answer the run cannot use),
// unknown when an attempt may have reached the service, else refused.
RunState::Outcome outcome_of_last_request(const DORVApi& api);

// Marks change as under way, then runs send, which makes the request and
// returns what the service did with it. When send throws, the change is
// settled as outcome_of_last_request says, and the exception passes on.
void request_change(const DORVApi& api, RunState& state, RunState::Change change,
                    const std::function<RunState::Outcome()>& send);

// Tells observer, when there is one, that the service answered that it made
// change, in the words of RunState::made_text, then detail.
void tell_made(WaitObserver* observer, RunState::Change change, const std::string& detail = "");

}  // namespace dorv
