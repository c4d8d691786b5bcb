// The built dorv against a simulator in the test process, as a user runs it:
// the runs must really change the simulator's state.
#include <gtest/gtest.h>

#include <mutex>

#include "e2e/dorv_run.h"
#include "e2e/messages.h"
#include "json/write.h"
#include "sim/seed.h"
#include "sim/simulator.h"

namespace dorv_sim {
namespace {

const std::string kNewImage = "reg.example/app:v2";
// SHA-256 of kNewImage, computed with sha256sum.
const std::string kNewDigest = "9b3b145ca2e606dfede8133c3e678c06f297bed0271f500322abd81f2358ea4e";

class DorvAgainstSimTest : public testing::Test {
 protected:
  e2e::Outcome update_image(const std::string& sk = kDefaultSk) {
    return e2e::run_program({DORV_BINARY, "--ak", kDefaultAk, "--sk", sk, "wyl", "update-image",
                             kDemoServiceId, kNewImage},
                            {"ZELMORA_ENDPOINT=" + simulator.endpoint(),
                             "ZELMORA_CA_BUNDLE=" + simulator.ca_bundle_path()});
  }

  json::Object prime_container() {
    return simulator.services()
        .find(kDemoServiceId)
        ->as_object()
        .find("PrimeContainer")
        ->as_object();
  }

  std::vector<std::string> take_log() {
    std::lock_guard lock(log_mutex);
    return std::exchange(log_lines, {});
  }

  std::mutex log_mutex;
  std::vector<std::string> log_lines;
  Simulator simulator{{}, demo_services(), [this](const std::string& line) {
                        std::lock_guard lock(log_mutex);
                        log_lines.push_back(line);
                      }};
};

const std::vector<std::string> kSuccessLines = {e2e::kRegistering,
                                                e2e::registered_line(kNewImage, kNewDigest),
                                                e2e::updated_line(kDemoServiceId, kNewImage)};

TEST_F(DorvAgainstSimTest, FirstUpdateStoresTheNewImageAndItsBaseline) {
  const e2e::Outcome outcome = update_image();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out_lines(), kSuccessLines);
  EXPECT_EQ(take_log(),
            (std::vector<std::string>{"POST GetWylService 200", "POST AddTovMyBaseline 200",
                                      "GET GetTovMyBaseline 200", "GET GetTovMyBaseline 200",
                                      "POST UpdateWylServiceConfig 200"}));

  // The two members changed in place; the rest as it was.
  json::Object expected = demo_services().find(kDemoServiceId)->as_object();
  json::Object& container = expected.find("PrimeContainer")->as_object();
  container.set("ImageUrl", kNewImage);
  container.set("ImageDigest", kNewDigest);
  EXPECT_EQ(json::write_indented(simulator.services().find(kDemoServiceId)->as_object()),
            json::write_indented(expected));
}

TEST_F(DorvAgainstSimTest, SameImageAgainDeletesTheBaselineAndRegistersItAnew) {
  ASSERT_EQ(update_image().status, 0);
  take_log();
  const e2e::Outcome outcome = update_image();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out_lines(), kSuccessLines);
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
  ASSERT_EQ(outcome.err_lines().size(), 1u) << outcome.err;
  EXPECT_NE(outcome.err.find("GetWylService"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("401"), std::string::npos) << outcome.err;
  EXPECT_EQ(take_log(), std::vector<std::string>{"POST GetWylService 401 AuthFailure"});
  EXPECT_EQ(simulator.services(), demo_services());
}

}  // namespace
}  // namespace dorv_sim
