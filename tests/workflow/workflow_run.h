// Runs the workflow of update-image in the test process against the fake
// service, as the entry runs it, and returns how it ended: its status, its
// lines, its state and record, and the requests the service saw. Every test
// of tests/workflow runs it through here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "commands/run.h"
#include "fake_service/fake_service.h"
#include "support/service_data.h"

namespace workflow {

// What a run is given: its two arguments, its options and the SDK core's
// settings that the environment gives a process.
struct Given {
  std::string service_id = test_support::kServiceId;
  std::string image_url = test_support::kImageUrl;
  dorv::UpdateInputs inputs = {};
  int max_attempts = 3;
  bool verbose = false;
  // Where requests go: the fake's endpoint unless given.
  std::optional<std::string> endpoint = std::nullopt;
  // Who shows the wait; nobody when null.
  dorv::WaitObserver* progress = nullptr;
  // Each pause the client asks for (between attempts, between queries) takes
  // this long; none by default.
  std::chrono::milliseconds pause = std::chrono::milliseconds(0);
};

// How a run ended.
struct Ran {
  // The exit status, as the entry chooses it: 0 when the workflow returned,
  // the status of the RunEnded it threw, 3 for any other failure.
  int status = -1;
  // The tool's lines, as the console wrote them.
  std::vector<std::string> lines;
  // The last line the entry writes on standard error ("错误：…", "注意：…"),
  // "" for none.
  std::string last_line;
  // Of status 3: the failure's own line (a Failure's message, or
  // describe_api_exception of an error answer), or the cause of a request
  // that got no whole answer, with that request's endpoint in no_answer_from.
  std::string failure;
  std::string no_answer_from;
  // Whether an attempt before the last one of the failed request may have
  // reached the service.
  bool may_have_reached = false;
  dorv::RunState state;
  dorv::RunRecord record;
  std::vector<fake_service::RecordedRequest> requests;
  // Each pause the client asked for (between attempts, before a query): how
  // long, and how many requests the service had seen by then.
  struct Pause {
    std::chrono::milliseconds length;
    std::size_t after_requests;
  };
  std::vector<Pause> pauses;
  std::vector<std::string> actions() const;  // of the requests, in order
};

// Runs the workflow with `given`; fails the test when the secret key shows in
// a line, the debug output or a request.
Ran run_workflow(const Given& given, const fake_service::FakeService& fake);

}  // namespace workflow
