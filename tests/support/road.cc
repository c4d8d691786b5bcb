/*
 * Builds the tables with which a fault is tried at each request of a run, and the helpers that
 * turn a table entry into a scripted service and an expected result. A step carries the answers
 * that lead up to it; reach() scripts those and gives the step's own request the faulty answer,
 * while actions_to() and standing_after() work out from the same step which requests the service
 * should see and what state the run should report. The tables are static and built on first use,
 * so references into them stay valid.
 */
#include "support/road.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/answers.h"
#include "support/messages.h"
#include "support/named.h"
#include "support/service_data.h"
#include "zelmorasdkcore/transport.h"

namespace test_support {

namespace {
// Shared by three steps: it is what a registration achieves, where the query and the update start
// from, and what a query leaves behind, since it changes nothing.
const std::string kRegisteredNotUpdated = "镜像基线已注册，服务配置未更新";
}  // namespace

// Each `before` list is complete in itself, starting from the fetch. The deletion is reached only
// through a 409 to the registration, so its list branches off there, and the query and update
// lists do not pass through it.
const std::vector<Step>& road() {
  static const std::vector<Step> steps = [] {
    const fake_service::Answer config = ok(kSmallConfig);
    return std::vector<Step>{
        {.name = "Fetch", .action = kGet},
        {.name = "Registration",
         .action = kAdd,
         .before = {{kGet, config}},
         .unknown = "基线注册请求已发出，结果未知",
         .made = kRegisteredNotUpdated},
        {.name = "Deletion",
         .action = kDelete,
         .before = {{kGet, config}, {kAdd, error_answer(409, "exists")}},
         .unknown = "基线删除请求已发出，结果未知",
         .made = "镜像原有基线已删除，服务配置未更新"},
        {.name = "Query",
         .action = kQuery,
         .before = {{kGet, config}, {kAdd, registered()}},
         .lines = {kRegistering},
         .standing = kRegisteredNotUpdated,
         .made = kRegisteredNotUpdated},
        {.name = "Update",
         .action = kUpdate,
         .before = {{kGet, config},
                    {kAdd, registered()},
                    {kQuery, baseline_answer(kBaselineValue)}},
         .lines = {kRegistering, kRegistered},
         .unknown = "配置更新请求已发出，结果未知",
         .standing = kRegisteredNotUpdated,
         .made = "服务配置已更新"},
    };
  }();
  return steps;
}

const Step& step(const std::string& name) { return named(road(), name); }

// GoogleTest finds PrintTo through the namespace of its argument, so it has to stay in the
// namespace of Step; a failing case is then shown by name instead of as raw bytes.
void PrintTo(const Step& step, std::ostream* out) { *out << step.name; }

// The position of an entry matters, because faults are paired with steps by index: Refused meets
// the fetch, ClosedBeforeAnswer the registration, CutBody the deletion, BodyOverTheLimit the query
// and HeaderOverTheLimit the update. Reordering either table changes what is tested.
const std::vector<NetworkFault>& network_faults() {
  static const std::vector<NetworkFault> faults = [] {
    using Fault = fake_service::Answer::Fault;
    const auto with_fault = [](Fault fault) {
      fake_service::Answer answer = ok(R"({"ImageId":"img-1","RefObjList":[]})");
      answer.fault = fault;
      return answer;
    };
    // A success whose body is one byte more than the client takes, streamed by the fake.
    fake_service::Answer spaces = answer(200, "");
    // The size follows the client's constant, but the 64 MiB in the expected cause below is plain
    // text and has to be changed along with it.
    spaces.spaces_streamed = zelmorasdkcore::kMaxBodyBytes + 1;
    // A header line longer than libcurl takes (100 KiB).
    fake_service::Answer big_header = ok("{}");
    // 200 * 1024 gives 204800 bytes, twice the 102400 that libcurl accepts.
    big_header.headers = {{"X-Padding", std::string(std::size_t{200} * 1024, 'p')}};
    return std::vector<NetworkFault>{
        {.name = "Refused",
         .answer = std::nullopt,
         .cause = "Couldn't connect to server",
         .leaves = NetworkFault::Leaves::not_made,
         .attempts = 0},
        {.name = "ClosedBeforeAnswer",
         .answer = with_fault(Fault::close_before_answer),
         .cause = "Empty reply",
         .leaves = NetworkFault::Leaves::unknown,
         .attempts = 2},
        // A failing server's answer: a success cut short is the service's
        // word for a change, which the lost-answer tests try.
        {.name = "CutBody",
         .answer =
             [&] {
               fake_service::Answer cut = with_fault(Fault::cut_body);
               cut.status = 500;
               return cut;
             }(),
         .cause = "partial",
         .leaves = NetworkFault::Leaves::unknown,
         .attempts = 2},
        // Not tried again: another attempt would bring the same answer.
        {.name = "BodyOverTheLimit",
         .answer = spaces,
         .cause = "应答正文超过 64 MiB",
         .leaves = NetworkFault::Leaves::made,
         .attempts = 1},
        {.name = "HeaderOverTheLimit",
         .answer = big_header,
         .cause = "应答的头部超过 libcurl 的上限：",
         .leaves = NetworkFault::Leaves::made,
         .attempts = 1},
    };
  }();
  return faults;
}

void PrintTo(const NetworkFault& fault, std::ostream* out) { *out << fault.name; }

// For example, a header over the limit at the update yields the update's `made`, while a refused
// connection there yields its `standing`, the registered baseline.
std::string standing_after(const Step& step, const NetworkFault& fault) {
  switch (fault.leaves) {
    case NetworkFault::Leaves::unknown:
      // A step that only reads has no `unknown` text, so losing its answer leaves the state as it
      // was: the query falls back to kRegisteredNotUpdated and the fetch to "".
      return step.unknown.empty() ? step.standing : step.unknown;
    case NetworkFault::Leaves::not_made:
      return step.standing;
    case NetworkFault::Leaves::made:
      return step.made;
  }
  // Reached only by a value outside the enumeration; with no default label, a compiler can warn
  // when a new enumerator lacks its case.
  return "";
}

const std::vector<Unreadable>& unreadable_bodies() {
  // The bodies fail in different ways: no JSON at all, no bytes, bytes that UTF-8 never contains,
  // 200000 brackets that are well formed but very deep, and an exponent without digits.
  static const std::vector<Unreadable> bodies = {
      {"NotJson", "<html>busy</html>"},
      {"Empty", ""},
      {"InvalidUtf8", "{\"Result\":{\"ImageId\":\"\xff\xfe\"}}"},
      {"Nested100000Deep", std::string(100000, '[') + std::string(100000, ']')},
      {"NumberCutShort", R"({"Result":{"ReplicaCount":1e}})"},
  };
  return bodies;
}

void PrintTo(const Unreadable& unreadable, std::ostream* out) { *out << unreadable.name; }

int closed_port() {
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port stays 0 from the zeroed struct, which makes bind pick a free one; getsockname then
  // reads back which it was.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool bound = ::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                     ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  ::close(socket_fd);
  // Checked after the close, so the descriptor is released on the failing path too. The port is
  // not reserved from here on, so use it soon.
  if (!bound) throw std::runtime_error("no free port on the loopback");
  return ntohs(address.sin_port);
}

void reach(fake_service::FakeService& fake, const Step& step, const fake_service::Answer& answer) {
  // Has to come first, since it sets a success for every action, including the one replaced at the
  // end.
  serve(fake, kSmallConfig);
  for (const auto& [action, before] : step.before) fake.script(action, before);
  // A default rather than a scripted answer, so that retries meet the same fault as the first
  // attempt.
  fake.set_default(step.action, answer);
}

// For the deletion with 2 attempts the result is kGet, kAdd, kDelete, kDelete; with 0 attempts, as
// for a refused connection, only the requests before the step remain. `attempts` must not be
// negative, as the cast would turn it into a huge count.
std::vector<std::string> actions_to(const Step& step, int attempts) {
  std::vector<std::string> actions;
  for (const auto& before : step.before) actions.push_back(before.first);
  actions.insert(actions.end(), static_cast<std::size_t>(attempts), step.action);
  return actions;
}

}  // namespace test_support
