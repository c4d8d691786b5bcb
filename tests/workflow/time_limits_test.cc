// The time limits at each request of the road, in the process with short
// limits: the binary's own (10 s to connect, 60 s an attempt) would make a
// test wait minutes. Also that an interrupt ends the poll's pause.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/dorv_api.h"
#include "fake_service/fake_service.h"
#include "support/answers.h"
#include "support/service_data.h"
#include "zelmorasdkcore/api_client.h"
#include "zelmorasdkcore/errors.h"

namespace workflow {
namespace {

using namespace test_support;

using dorv::DORVApi;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Time enough for each attempt to connect and be read whole by the fake also
// on a busy machine (at 300 ms, one was not at load 50).
constexpr milliseconds kShortLimit{1000};
constexpr int kAttempts = 3;  // the default bound
// What a run may take beyond its limits: starting connections, TLS, signing,
// on a busy machine under the sanitizers. Still short of the slow answer's
// delay below, so a limit that did not end an attempt fails the test.
constexpr milliseconds kSlack{10000};
constexpr std::chrono::seconds kSlowAnswer{20};
constexpr milliseconds kTimerGrain{5};

class TimeLimitTest : public testing::Test {
 protected:
  // The client is built for this endpoint, trusting the fake's certificate.
  void point_at(const std::string& endpoint) { endpoint_ = endpoint; }

  // Retries and the poll go on without pausing, unless a test wants the
  // poll's own pause; that one ends early once abort_check says so.
  DORVApi client(milliseconds connect_timeout, milliseconds attempt_timeout,
                 bool real_poll_pause = false, std::function<bool()> abort_check = {},
                 std::function<void()> on_tick = {}) {
    zelmorasdkcore::Configuration configuration;
    configuration.ak = fake.options().ak;
    configuration.sk = fake.options().sk;
    configuration.region = "cn-beijing";
    configuration.endpoint = zelmorasdkcore::parse_endpoint(endpoint_);
    configuration.ca_bundle = fake.ca_bundle_path();
    configuration.connect_timeout = connect_timeout;
    configuration.attempt_timeout = attempt_timeout;
    // Without a sleep of its own the client really pauses, for retries and the poll.
    if (!real_poll_pause) configuration.sleep = [](milliseconds) {};
    configuration.abort_check = std::move(abort_check);
    configuration.on_tick = std::move(on_tick);
    return DORVApi(zelmorasdkcore::ApiClient(configuration));
  }

  fake_service::FakeService fake;

 private:
  std::string endpoint_ = fake.endpoint();
};

// Sends, expects the request to end at a time limit, and checks how long
// that took: every attempt at the limit, the bound of attempts no more.
void expect_timed_out(const std::function<void()>& send, milliseconds limit) {
  const auto start = steady_clock::now();
  try {
    send();
    ADD_FAILURE() << "answered";
  } catch (const zelmorasdkcore::TransportError& e) {
    EXPECT_EQ(e.cause, zelmorasdkcore::TransportCause::timeout) << e.detail;
    EXPECT_NE(e.detail.find("Timeout"), std::string::npos) << e.detail;
  }
  const auto took = steady_clock::now() - start;
  // libcurl counts a limit in whole milliseconds from a time of its own: an
  // attempt may end a little before it by this clock.
  EXPECT_GE(took, kAttempts * (limit - kTimerGrain));
  EXPECT_LT(took, kAttempts * limit + kSlack);
}

json::Object with(const std::string& name, const std::string& value) {
  json::Object object;
  object.set(name, value);
  return object;
}

struct Request {
  const char* name;
  std::string action;
  std::function<void(DORVApi&)> send;
};

class SlowAnswerTest : public TimeLimitTest, public testing::WithParamInterface<Request> {};

TEST_P(SlowAnswerTest, EveryAttemptEndsAtTheAttemptLimit) {
  const Request& r = GetParam();
  fake_service::Answer slow = ok(R"({"ImageId":"img-1"})");
  slow.delay = kSlowAnswer;
  fake.set_default(r.action, slow);
  DORVApi api = client(std::chrono::seconds(5), kShortLimit);
  expect_timed_out([&] { r.send(api); }, kShortLimit);
  EXPECT_EQ(fake.actions(), std::vector<std::string>(kAttempts, r.action));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlowAnswerTest,
    testing::Values(
        Request{"Fetch", kGet,
                [](DORVApi& api) { api.get_wyl_service(with("ServiceId", kServiceId)); }},
        Request{"Registration", kAdd,
                [](DORVApi& api) { api.register_image_baseline(with("ImageUrl", kImageUrl)); }},
        Request{"Deletion", kDelete, [](DORVApi& api) { api.del_image_baseline(kImageUrl); }},
        Request{"Query", kQuery, [](DORVApi& api) { api.get_image_baseline(kImageId); }},
        Request{
            "Update", kUpdate,
            [](DORVApi& api) { api.update_wyl_service_config(with("ServiceId", kServiceId)); }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A server whose TCP connection opens (the kernel's backlog accepts it) but
// that never answers the TLS handshake: only the connect limit ends it.
TEST_F(TimeLimitTest, AServerThatNeverCompletesTheHandshakeMeetsTheConnectLimit) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(listener, kAttempts), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  point_at("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  DORVApi api = client(kShortLimit, std::chrono::seconds(30));
  expect_timed_out([&] { api.get_wyl_service(with("ServiceId", kServiceId)); }, kShortLimit);
  ::close(listener);
}

// The first query goes out a second after the wait begins; an interrupt in
// that pause ends the wait without it.
TEST_F(TimeLimitTest, AnAbortEndsThePollsPause) {
  fake.set_default(kQuery, baseline_answer(kBaselineValue));
  // Turns at the pause's first tick, from inside it.
  std::optional<steady_clock::time_point> aborted;
  DORVApi api = client(
      kShortLimit, kShortLimit, true, [&] { return aborted.has_value(); },
      [&] {
        if (!aborted) aborted = steady_clock::now();
      });

  try {
    api.get_image_baseline(kImageId);
    ADD_FAILURE() << "not interrupted";
  } catch (const zelmorasdkcore::TransportError& e) {
    EXPECT_EQ(e.cause, zelmorasdkcore::TransportCause::interrupted);
    EXPECT_EQ(e.detail, "已中断");
  }
  // Well short of the pause's second.
  ASSERT_TRUE(aborted.has_value());
  EXPECT_LT(steady_clock::now() - *aborted, milliseconds(600));
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace workflow
