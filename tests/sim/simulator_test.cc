// The simulator over HTTPS, asked by the SDK core's client: the envelope of
// its answers, the checks before any action runs, and its log.
#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "cli/command_tree.h"
#include "cli/sdk_environment.h"
#include "json/parse.h"
#include "json/write.h"
#include "sim/seed.h"
#include "support/scoped_env.h"
#include "zelmorasdkcore/api_client.h"

namespace dorv_sim {
namespace {

// Sends signed requests through the SDK's client to a simulator in the same process and checks the
// answers, the log and the unchanged services. A Call describes a request that is accepted as it
// stands, send carries it out, and a Reply holds the status and the parsed body, whether the
// client returned or threw. SimulatorTest owns the simulator and names its endpoint and
// certificate in the environment, from which send reads them, so the environment must be set
// before send is called. The refusal cases change a Call or the simulator's clock and share one
// test body.
struct Reply {
  int status = 0;
  json::Value body;
};

// The defaults make a request that succeeds, so a test changes just what it is about and knows
// what caused a refusal. Region, service and secret key go into the signing, while the version and
// the action stand in the path.
struct Call {
  std::string action = "GetWylService";
  std::string method = "POST";
  std::string version = kApiVersion;
  std::string sk = kDefaultSk;
  std::string region = dorv::kDefaultRegion;
  std::string service = "dorv";
  json::Value body = json::parse(R"({"ServiceId":"svc-demo"})");
};

// Sends one request as the tool does, to the endpoint the environment names.
Reply send(const Call& call) {
  zelmorasdkcore::Configuration configuration;
  configuration.ak = kDefaultAk;
  configuration.sk = call.sk;
  configuration.region = call.region;
  // Brings in the endpoint and the certificate that the fixture has put into the environment; the
  // client must be made afterwards, as it takes the finished configuration.
  dorv::read_sdk_environment(dorv::decode_environment(text::Charset()), configuration);
  zelmorasdkcore::ApiClient client(configuration);
  zelmorasdkcore::CallOptions options;
  options.body = call.body;
  options.auth_settings = {"zelmoraSign"};
  options.header_params = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
  try {
    // For the default call the path is "/GetWylService/", the version, then
    // "/dorv/post/application_json/". It says "post" even when call.method is GET, so
    // PostActionAsGet differs from a good request in its method alone.
    auto answer = client.call_api(
        "/" + call.action + "/" + call.version + "/" + call.service + "/post/application_json/",
        call.method, options);
    // The client reports failures by throwing, so a normal return is taken as 200.
    return {200, json::parse(*answer)};
  } catch (const zelmorasdkcore::ApiException& error) {
    // The error's body is parsed like a good one, which lets the tests look into the error
    // envelope.
    return {error.status, json::parse(error.body)};
  }
}

// Throws with the member's name where a null pointer would otherwise be followed, so a missing
// member fails the test readably. The reference points into value, which must outlive it.
const json::Value& member(const json::Value& value, std::string_view name) {
  const json::Value* found = value.as_object().find(name);
  if (found == nullptr) throw std::runtime_error("no member " + std::string(name));
  return *found;
}

class SimulatorTest : public testing::Test {
 protected:
  // The members are built before this body runs, so the simulator is already listening and its
  // endpoint is known.
  SimulatorTest() {
    environment.set("ZELMORA_ENDPOINT", simulator.endpoint());
    environment.set("ZELMORA_CA_BUNDLE", simulator.ca_bundle_path());
  }

  // Returns a copy made under the lock and leaves the list as it is.
  std::vector<std::string> log() {
    std::lock_guard lock(log_mutex);
    return log_lines;
  }

  // The clock reads minutes_ahead each time it is asked, so a test can shift the time of a
  // simulator that is already running. The closure keeps a reference, so the counter must outlive
  // the simulator.
  static SimulatorOptions options_with_clock(const std::atomic<int>& minutes_ahead) {
    SimulatorOptions options;
    options.clock = [&minutes_ahead] {
      return std::chrono::system_clock::now() + std::chrono::minutes(minutes_ahead.load());
    };
    return options;
  }

  test_support::ScopedEnv environment;
  std::mutex log_mutex;
  std::vector<std::string> log_lines;
  // How far the simulator's clock is ahead of the client's.
  std::atomic<int> clock_ahead{0};
  // Comes last because its clock and its callback refer to clock_ahead, log_mutex and log_lines,
  // which must be built before it and destroyed after it.
  Simulator simulator{options_with_clock(clock_ahead), demo_services(),
                      [this](const std::string& line) {
                        std::lock_guard lock(log_mutex);
                        log_lines.push_back(line);
                      }};
};

TEST_F(SimulatorTest, AnswersInTheEnvelopeAndLogsOneLine) {
  const Reply reply = send({});
  EXPECT_EQ(reply.status, 200);
  const json::Value& metadata = member(reply.body, "ResponseMetadata");
  // The id differs from request to request, so it is only required not to be empty.
  EXPECT_FALSE(member(metadata, "RequestId").as_string().empty());
  EXPECT_EQ(member(metadata, "Action"), json::Value("GetWylService"));
  EXPECT_EQ(member(metadata, "Version"), json::Value(kApiVersion));
  EXPECT_EQ(member(reply.body, "Result"), *demo_services().find("svc-demo"));
  EXPECT_EQ(log(), std::vector<std::string>{"POST GetWylService 200"});
}

TEST_F(SimulatorTest, AcceptsADateWithinFifteenMinutesOfItsClock) {
  // A minute inside the limit on both sides, so the time that passes between signing and checking
  // does not decide the result.
  for (int minutes : {-14, 14}) {
    SCOPED_TRACE(minutes);
    clock_ahead = minutes;
    EXPECT_EQ(send({}).status, 200);
  }
}

struct RefusalCase {
  const char* name;
  Call call;
  int status;
  std::string code;
  std::string message_part;
  // Positive when the simulator is ahead, which makes the request look old: 16 dates it 16 minutes
  // before the simulator's clock, and -16 dates it 16 minutes after.
  int clock_ahead = 0;  // minutes
};

// SimulatorTest already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class SimulatorRefusalTest : public SimulatorTest,
                             public testing::WithParamInterface<RefusalCase> {};

TEST_P(SimulatorRefusalTest, AnswersWithAnErrorEnvelopeAndLogsNoSecret) {
  const RefusalCase& c = GetParam();
  // Set before sending, because the simulator compares the date when the request arrives.
  clock_ahead = c.clock_ahead;
  const Reply reply = send(c.call);
  EXPECT_EQ(reply.status, c.status);
  const json::Value& metadata = member(reply.body, "ResponseMetadata");
  // The action and version are echoed as sent, even when they are what the simulator refuses.
  EXPECT_EQ(member(metadata, "Action"), json::Value(c.call.action));
  EXPECT_EQ(member(metadata, "Version"), json::Value(c.call.version));
  EXPECT_EQ(member(member(metadata, "Error"), "Code"), json::Value(c.code));
  const std::string message(member(member(metadata, "Error"), "Message").as_string());
  EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
  // An error envelope carries no Result at all, not even an empty one.
  EXPECT_EQ(reply.body.as_object().find("Result"), nullptr);
  // Exactly this line: neither key nor signature.
  EXPECT_EQ(log(), std::vector<std::string>{c.call.method + " " + c.call.action + " " +
                                            std::to_string(c.status) + " " + c.code});
  // Nothing changed.
  EXPECT_EQ(simulator.services(), demo_services());
}

// Returns the default call with one change made to it, so a case in the table fits in one
// expression.
Call with(const std::function<void(Call&)>& change) {
  Call call;
  change(call);
  return call;
}

// Bytes that are no text cannot be echoed in the answer: the client's fault, not the simulator's.
TEST_F(SimulatorTest, RefusesAnActionThatIsNotUtf8AsTheClientsFault) {
  // The byte 0xff does not occur in UTF-8, so the action cannot be put into a JSON answer.
  const Reply reply = send(with([](Call& c) { c.action = "Get\xff"; }));
  EXPECT_EQ(reply.status, 400);
  const json::Value& metadata = member(reply.body, "ResponseMetadata");
  EXPECT_EQ(member(member(metadata, "Error"), "Code"), json::Value("InvalidParameter"));
  // The echo is left out altogether and not replaced by a mended name.
  EXPECT_EQ(metadata.as_object().find("Action"), nullptr);
  // The byte is written as the four characters \xff, so the log line remains readable text.
  EXPECT_EQ(log(), std::vector<std::string>{"POST Get\\xff 400 InvalidParameter"});
}

// Every member the tool sends back but Volumes.
const json::Value kUpdateWithoutVolumes = json::parse(
    R"({"ServiceId":"svc-demo","PrimeContainer":{"ImageUrl":"a:b"},"Service":{},)"
    R"("ReplicaCount":1,"CapUnitAffinity":{},"Annotations":null,"UpdateStrategy":null})");

// The two cases at 16 minutes lie just beyond the limit on either side, and 60 * 24 * 365 * 6 =
// 3153600 minutes is about six years, so a very large distance is covered as well. A wrong region
// or service is told by name and not as a bad signature. UpdateWithoutVolumes leaves out Volumes,
// while its null Annotations and UpdateStrategy count as given.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorRefusalTest,
    testing::Values(
        RefusalCase{"WrongSecretKey", with([](Call& c) { c.sk = "another-secret"; }), 401,
                    "AuthFailure", "signature does not match"},
        RefusalCase{"DatedBeforeItsClock",
                    {},
                    401,
                    "AuthFailure",
                    "more than 15 minutes from the service's clock",
                    16},
        RefusalCase{"DatedAfterItsClock",
                    {},
                    401,
                    "AuthFailure",
                    "more than 15 minutes from the service's clock",
                    -16},
        RefusalCase{
            "DatedYearsBefore", {}, 401, "AuthFailure", "more than 15 minutes", 60 * 24 * 365 * 6},
        RefusalCase{"OtherRegion", with([](Call& c) { c.region = "cn-shanghai"; }), 401,
                    "AuthFailure",
                    "names the region 'cn-shanghai'; this service is in 'cn-beijing'"},
        RefusalCase{"OtherService", with([](Call& c) { c.service = "dorvx"; }), 401, "AuthFailure",
                    "names the service 'dorvx'; this service is 'dorv'"},
        RefusalCase{"OtherVersion", with([](Call& c) { c.version = "2023-01-01"; }), 400,
                    "InvalidVersion", "2023-01-01"},
        RefusalCase{"UnknownAction", with([](Call& c) { c.action = "DeleteWylService"; }), 400,
                    "InvalidAction", "DeleteWylService"},
        RefusalCase{"PostActionAsGet", with([](Call& c) { c.method = "GET"; }), 405,
                    "MethodNotAllowed", "POST"},
        RefusalCase{"BodyNotAnObject", with([](Call& c) { c.body = json::Array{}; }), 400,
                    "InvalidParameter", "not a JSON object"},
        RefusalCase{"UpdateWithoutVolumes", with([](Call& c) {
                      // Both must change together: the default body fits GetWylService, and an
                      // update with it would lack more than Volumes.
                      c.action = "UpdateWylServiceConfig";
                      c.body = kUpdateWithoutVolumes;
                    }),
                    400, "MissingParameter", "Volumes"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SimulatorPortTest, ListensOnTheGivenPortOnceItIsFree) {
  // Held in an optional so that it can be destroyed in the middle of the test, and built in place,
  // which needs no copy or move.
  std::optional<Simulator> first(std::in_place, SimulatorOptions{}, json::Object{});
  SimulatorOptions options;
  options.tls = false;
  // The system has picked a free port for the first server; asking for the same number makes the
  // clash certain.
  options.port = std::stoi(first->endpoint().substr(first->endpoint().rfind(':') + 1));
  const std::string taken = "127.0.0.1:" + std::to_string(options.port);
  try {
    // The constructor itself must throw, so a simulator that exists is one that listens.
    Simulator second(options, json::Object{});
    ADD_FAILURE() << "a second server on the same port";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(taken), std::string::npos) << error.what();
  }
  // Destroying the first simulator closes its socket, which is what lets the third one take the
  // port.
  first.reset();
  // Uses the same options as the refused one, so the freed port is the sole difference. The demo
  // services are needed because the default call asks for one of them.
  Simulator third(options, demo_services());
  EXPECT_EQ(third.endpoint(), "http://" + taken);
  // Without TLS there is no certificate to trust, hence http in the endpoint and an empty path
  // here.
  EXPECT_EQ(third.ca_bundle_path(), "");
  test_support::ScopedEnv environment("ZELMORA_ENDPOINT", third.endpoint());
  // Takes away a bundle set outside the test, which a plain HTTP endpoint does not need.
  environment.set("ZELMORA_CA_BUNDLE", std::nullopt);
  EXPECT_EQ(send({}).status, 200);
}

}  // namespace
}  // namespace dorv_sim
