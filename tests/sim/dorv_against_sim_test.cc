// The built dorv against a simulator in the test process, as a user runs it:
// the runs must really change the simulator's state.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "e2e/dorv_run.h"
#include "json/write.h"
#include "sim/seed.h"
#include "sim/simulator.h"
#include "support/messages.h"

namespace dorv_sim {
namespace {

// Runs the built dorv as a program of its own and compares four things with what is expected: the
// exit status, the printed lines, the simulator's request log and the services it holds
// afterwards. The free update_image hands the simulator's endpoint and certificate over in the
// environment, so a simulator must be running before the call. DorvAgainstSimTest gives each test
// a simulator with default options, while SimulatorRoadTest builds one from the options of its
// RoadCase. The simulator reports its log lines through a callback, and a mutex guards the list
// that the callback and the test share.
const std::string kNewImage = "reg.example/app:v2";
// SHA-256 of kNewImage, computed with sha256sum.
const std::string kNewDigest = "9b3b145ca2e606dfede8133c3e678c06f297bed0271f500322abd81f2358ea4e";

// The endpoint and the CA certificate go in the environment, while the key pair goes on the
// command line. A test can therefore give a wrong secret key without changing anything in the
// simulator.
e2e::Outcome update_image(const Simulator& simulator, const std::string& sk = kDefaultSk) {
  return e2e::run_program({DORV_BINARY, "--ak", kDefaultAk, "--sk", sk, "wyl", "update-image",
                           kDemoServiceId, kNewImage},
                          {"ZELMORA_ENDPOINT=" + simulator.endpoint(),
                           "ZELMORA_CA_BUNDLE=" + simulator.ca_bundle_path()});
}

class DorvAgainstSimTest : public testing::Test {
 protected:
  e2e::Outcome update_image(const std::string& sk = kDefaultSk) {
    // The namespace must be spelled out: inside the class the plain name finds this member first
    // and hides the free function.
    return dorv_sim::update_image(simulator, sk);
  }

  // Returns a copy, so what a test holds does not follow later updates. The pointers are followed
  // unchecked, so the demo service and its PrimeContainer must exist.
  json::Object prime_container() {
    return simulator.services()
        .find(kDemoServiceId)
        ->as_object()
        .find("PrimeContainer")
        ->as_object();
  }

  // Empties the list as it reads it, so a second call gives just the lines logged since the first.
  std::vector<std::string> take_log() {
    std::lock_guard lock(log_mutex);
    return std::exchange(log_lines, {});
  }

  std::mutex log_mutex;
  std::vector<std::string> log_lines;
  // Declared after the mutex and the list because its callback uses both: members are built in
  // order and destroyed in reverse, so the two outlive the simulator.
  Simulator simulator{{}, demo_services(), [this](const std::string& line) {
                        std::lock_guard lock(log_mutex);
                        log_lines.push_back(line);
                      }};
};

// What a run prints when it registers the baseline and updates the service. It is built from
// kNewImage and kNewDigest and so must stay below them, as objects in one file are initialised
// from top to bottom.
const std::vector<std::string> kSuccessLines = {
    test_support::kRegistering, test_support::registered_line(kNewImage, kNewDigest),
    test_support::updated_line(kDemoServiceId, kNewImage)};

TEST_F(DorvAgainstSimTest, FirstUpdateStoresTheNewImageAndItsBaseline) {
  const e2e::Outcome outcome = update_image();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out_lines(), kSuccessLines);
  // The baseline is queried twice because, with the default options, the first query still finds
  // it in processing and the second reads the digest.
  EXPECT_EQ(take_log(),
            (std::vector<std::string>{"POST GetWylService 200", "POST AddTovMyBaseline 200",
                                      "GET GetTovMyBaseline 200", "GET GetTovMyBaseline 200",
                                      "POST UpdateWylServiceConfig 200"}));

  // The two members changed in place; the rest as it was.
  json::Object expected = demo_services().find(kDemoServiceId)->as_object();
  // A reference into expected, so the two calls to set change the expected service itself.
  json::Object& container = expected.find("PrimeContainer")->as_object();
  container.set("ImageUrl", kNewImage);
  container.set("ImageDigest", kNewDigest);
  // Compared as written text, so a member that moved to another place fails the test as well as a
  // changed value.
  EXPECT_EQ(json::write_indented(simulator.services().find(kDemoServiceId)->as_object()),
            json::write_indented(expected));
}

TEST_F(DorvAgainstSimTest, SameImageAgainDeletesTheBaselineAndRegistersItAnew) {
  ASSERT_EQ(update_image().status, 0);
  // Drops the first run's lines, so that the log checked below belongs to the second run alone.
  take_log();
  const e2e::Outcome outcome = update_image();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out_lines(), kSuccessLines);
  // The 409 is what makes dorv delete the baseline. The second AddTovMyBaseline then succeeds, and
  // its new baseline goes through processing again, hence two queries as in a first run.
  EXPECT_EQ(
      take_log(),
      (std::vector<std::string>{
          "POST GetWylService 200", "POST AddTovMyBaseline 409 ImageAlreadyRegistered",
          "POST DeleteTovMyBaseline 200", "POST AddTovMyBaseline 200", "GET GetTovMyBaseline 200",
          "GET GetTovMyBaseline 200", "POST UpdateWylServiceConfig 200"}));
  EXPECT_EQ(*prime_container().find("ImageDigest"), json::Value(kNewDigest));
}

TEST_F(DorvAgainstSimTest, WrongSecretKeyIsRefusedAndTheRunFails) {
  const e2e::Outcome outcome = update_image("not-the-secret-key");
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.out, "");
  // Checked with ASSERT because the searches below are meant for this single line.
  ASSERT_EQ(outcome.err_lines().size(), 1u) << outcome.err;
  EXPECT_NE(outcome.err.find("GetWylService"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("401"), std::string::npos) << outcome.err;
  // One line shows two things: a 401 is not tried again, and no later step follows the refused
  // first request.
  EXPECT_EQ(take_log(), std::vector<std::string>{"POST GetWylService 401 AuthFailure"});
  EXPECT_EQ(simulator.services(), demo_services());
}

// The failure roads the simulator's options open, each taken by dorv.
struct RoadCase {
  const char* name;
  // Changes default options before the simulator is built from them.
  std::function<void(SimulatorOptions&)> option;
  int status;
  std::vector<std::string> out_lines;
  std::string err_part;  // "" when standard error must be empty
  // The whole log in order, so a missing, repeated or additional request fails the case.
  std::vector<std::string> log;
  std::string digest_after;  // the ImageDigest the service holds afterwards
};

// Has no simulator member, since the options are known only once the test body has its parameter.
class SimulatorRoadTest : public testing::TestWithParam<RoadCase> {};

TEST_P(SimulatorRoadTest, DorvTakesTheRoadTheOptionOpens) {
  const RoadCase& c = GetParam();
  SimulatorOptions options;
  c.option(options);
  std::mutex log_mutex;
  std::vector<std::string> log;
  // The mutex and the list are locals declared before the simulator, so they still exist while it
  // is being destroyed and its callback may run.
  Simulator simulator(options, demo_services(), [&](const std::string& line) {
    std::lock_guard lock(log_mutex);
    log.push_back(line);
  });
  // Read from the seed and not from the simulator, so it is the digest held before the run,
  // whatever the run does.
  const std::string old_digest(demo_services()
                                   .find(kDemoServiceId)
                                   ->as_object()
                                   .find("PrimeContainer")
                                   ->as_object()
                                   .find("ImageDigest")
                                   ->as_string());

  const e2e::Outcome outcome = update_image(simulator);
  EXPECT_EQ(outcome.status, c.status) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.out_lines(), c.out_lines);
  if (c.err_part.empty()) {
    EXPECT_EQ(outcome.err, "");
  } else {
    EXPECT_NE(outcome.err.find(c.err_part), std::string::npos) << outcome.err;
  }
  // Held to the end of the test, so the list cannot change while it is compared.
  std::lock_guard lock(log_mutex);
  EXPECT_EQ(log, c.log);
  const json::Object container =
      simulator.services().find(kDemoServiceId)->as_object().find("PrimeContainer")->as_object();
  // The word "old" stands for the digest of the seed; another value is taken as the digest itself.
  // After a failed update "old" proves that the stored configuration was left alone.
  EXPECT_EQ(*container.find("ImageDigest"),
            json::Value(c.digest_after == "old" ? old_digest : c.digest_after));
}

const std::string kThrottled503 = "GET GetTovMyBaseline 503 ServiceUnavailable";

// The conflict option matches a part of the image URL: "app:v" is in "reg.example/app:v2", so
// registration is refused even after the deletion, while "other" is not in it and changes nothing.
// "GetTovMyBaseline:503:2" refuses two queries, and the next two read processing and then the
// digest. "GetWylService:429:3" uses up the three attempts, so the run fails before anything is
// printed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorRoadTest,
    testing::Values(
        RoadCase{
            "ConflictImageSkipsTheBaseline",
            [](SimulatorOptions& o) { o.state.conflict_image = "app:v"; },
            0,
            {test_support::kAlreadyRegistered, test_support::kBaselineSkipped,
             test_support::updated_line(kDemoServiceId, kNewImage)},
            "",
            {"POST GetWylService 200", "POST AddTovMyBaseline 409 ImageAlreadyRegistered",
             "POST DeleteTovMyBaseline 200", "POST AddTovMyBaseline 409 ImageAlreadyRegistered",
             "POST UpdateWylServiceConfig 200"},
            "old"},
        RoadCase{"ConflictImageOfAnotherImageChangesNothing",
                 [](SimulatorOptions& o) { o.state.conflict_image = "other"; },
                 0,
                 kSuccessLines,
                 "",
                 {"POST GetWylService 200", "POST AddTovMyBaseline 200", "GET GetTovMyBaseline 200",
                  "GET GetTovMyBaseline 200", "POST UpdateWylServiceConfig 200"},
                 kNewDigest},
        RoadCase{"FailedUpdateWithAStatusAndCode",
                 [](SimulatorOptions& o) { o.fail_update = parse_injected_error("400:Refused"); },
                 3,
                 {test_support::kRegistering, test_support::registered_line(kNewImage, kNewDigest)},
                 "400",
                 {"POST GetWylService 200", "POST AddTovMyBaseline 200", "GET GetTovMyBaseline 200",
                  "GET GetTovMyBaseline 200", "POST UpdateWylServiceConfig 400 Refused"},
                 "old"},
        // 500 is tried again: three attempts, all refused.
        RoadCase{"FailedUpdateTriedThreeTimes",
                 [](SimulatorOptions& o) { o.fail_update = parse_injected_error("500"); },
                 3,
                 {test_support::kRegistering, test_support::registered_line(kNewImage, kNewDigest)},
                 "500",
                 {"POST GetWylService 200", "POST AddTovMyBaseline 200", "GET GetTovMyBaseline 200",
                  "GET GetTovMyBaseline 200", "POST UpdateWylServiceConfig 500 InternalError",
                  "POST UpdateWylServiceConfig 500 InternalError",
                  "POST UpdateWylServiceConfig 500 InternalError"},
                 "old"},
        RoadCase{
            "ThrottledTwiceThenServed",
            [](SimulatorOptions& o) { o.throttles = {parse_throttle("GetTovMyBaseline:503:2")}; },
            0,
            kSuccessLines,
            "",
            {"POST GetWylService 200", "POST AddTovMyBaseline 200", kThrottled503, kThrottled503,
             "GET GetTovMyBaseline 200", "GET GetTovMyBaseline 200",
             "POST UpdateWylServiceConfig 200"},
            kNewDigest},
        RoadCase{"ThrottledBeyondTheAttempts",
                 [](SimulatorOptions& o) { o.throttles = {parse_throttle("GetWylService:429:3")}; },
                 3,
                 {},
                 "429",
                 {"POST GetWylService 429 Throttling", "POST GetWylService 429 Throttling",
                  "POST GetWylService 429 Throttling"},
                 "old"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace dorv_sim
