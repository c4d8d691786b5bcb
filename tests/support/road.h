// The requests of a run's road (fetch, registration, deletion, query,
// update) and the answers that lead a run to each, for the tables that try a
// fault at every step.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fake_service/fake_service.h"

namespace test_support {

struct Step {
  const char* name;
  std::string action;
  std::vector<std::pair<std::string, fake_service::Answer>> before = {};  // the answers before it
  std::vector<std::string> lines = {};  // printed before it is sent
  // What it leaves unknown when it gets no answer: the change it was to
  // make; "" for a request that only reads.
  std::string unknown = "";
  // Where the service stands before its request, and once its change is
  // made, as a line says it; "" when nothing was done there.
  std::string standing = "";
  std::string made = "";
};

// The five steps, in the order a run takes them.
const std::vector<Step>& road();
// The step of that name; throws std::invalid_argument for another.
const Step& step(const std::string& name);
void PrintTo(const Step& step, std::ostream* out);

// A fault of the network at a request: no whole answer comes.
struct NetworkFault {
  const char* name;
  // nullopt: the service is gone, connections are refused.
  std::optional<fake_service::Answer> answer;
  std::string cause;  // in the diagnostic
  // What the step's change comes to: unknown when an attempt went out in
  // full, not made when none did, made when a success's head came.
  enum class Leaves { unknown, not_made, made } leaves;
  // Requests of the step that the service sees when the client has 2
  // attempts: never more than the attempts, also on a kept-alive connection.
  int attempts;
};
// As many as the road has steps: the binary tries the i-th at the i-th step.
const std::vector<NetworkFault>& network_faults();
void PrintTo(const NetworkFault& fault, std::ostream* out);

// Where the service stands after the fault at the step, as the line's end
// says it once nothing is unknown; "" when nothing was done there.
std::string standing_after(const Step& step, const NetworkFault& fault);

// A successful answer whose body cannot be read.
struct Unreadable {
  const char* name;
  std::string body;
};
// As many as the road has steps, likewise.
const std::vector<Unreadable>& unreadable_bodies();
void PrintTo(const Unreadable& unreadable, std::ostream* out);

// A port on the loopback that nothing listens on.
int closed_port();

// Every request answers with success, but those before the step as the step
// says, and the step's own (every attempt of it) with `answer`.
void reach(fake_service::FakeService& fake, const Step& step, const fake_service::Answer& answer);
// The actions of the requests before the step, then `attempts` of its own.
std::vector<std::string> actions_to(const Step& step, int attempts);

}  // namespace test_support
