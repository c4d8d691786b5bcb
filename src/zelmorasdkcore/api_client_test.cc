/*
 * Exercises ApiClient end to end against an in-process fake HTTPS service, checking both what the
 * caller gets back and what arrived on the wire. A test scripts answers per action, builds a
 * client from the fixture's configuration, makes calls, then compares the result or exception with
 * the requests the service recorded. Scripted answers are used up in order, and the default answer
 * serves once they are gone. Pauses between attempts are normally recorded instead of slept, so
 * retry timing is asserted from sleeps_; tests about interrupts and ticks switch the real pauses
 * back on. Tests that loop over cases on the shared service clear it first, because its requests
 * and scripts would otherwise carry over.
 */
#include "zelmorasdkcore/api_client.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>

#include "dorv/version.h"
#include "fake_service/fake_service.h"
#include "support/scoped_env.h"
#include "zelmorasdkcore/signer.h"
#include "zelmorasdkcore/transport.h"

namespace zelmorasdkcore {
namespace {

using fake_service::Answer;
using fake_service::FakeService;
using std::chrono::milliseconds;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Goes into the resource path here and comes back as the Version query parameter, which the
// request targets below spell out literally, so a change here has to be made there too.
const std::string kVersion = "2024-12-24";

// For GetWylService this gives /GetWylService/2024-12-24/dorv/post/application_json/. The post
// segment stays the same for GET calls too: the HTTP method is the separate argument of call_api,
// as the first test shows.
std::string resource_path(const std::string& action) {
  return "/" + action + "/" + kVersion + "/dorv/post/application_json/";
}

using test_support::ScopedEnv;

// The arguments the DORV client passes.
CallOptions dorv_options(json::Value body = json::Object{}, Pairs query = {}) {
  // This is the baseline that call_api accepts. CallsItWasNotMadeForAreRefused changes one thing
  // at a time from it and relies on the header order: Accept is at index 0 and Content-Type is
  // last.
  CallOptions options;
  options.body = std::move(body);
  options.auth_settings = {"zelmoraSign"};
  options.header_params = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
  options.query_params = std::move(query);
  return options;
}

Answer answer(int status, std::string body = "{}",
              std::vector<std::pair<std::string, std::string>> headers = {}) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  a.headers = std::move(headers);
  return a;
}

// The status stays at Answer's default; only the fault and a body are set. Tests use it for
// attempts that reach the service but bring back no whole answer.
Answer fault(Answer::Fault kind) {
  Answer a;
  a.fault = kind;
  a.body = fake_service::result_body("{}");
  return a;
}

// An attempt limit that a busy machine's connection, handshake and answer
// keep well within, and an answer that comes far beyond it.
constexpr milliseconds kAttemptLimit{2000};
// Ten times the attempt limit, so a slow answer cannot win the race by chance. The abort test also
// needs it well above its own bound of 10 s, or a request that was never interrupted could pass.
constexpr milliseconds kBeyondTheLimit{20000};

// Gives each test its own service, environment changes and list of pauses. The members are built
// before the constructor body runs, so the proxy variables are cleared with the service already up
// but before a test can make a client.
class ApiClientTest : public testing::Test {
 protected:
  ApiClientTest() {
    // Loopback only, whatever proxy the environment names.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      env_.set(name, std::nullopt);
    }
  }

  // The settings the tool's entry gives the client, pointed at service.
  static Configuration configuration_for(const FakeService& service) {
    // Taking the keys, endpoint and CA bundle from the service itself keeps both sides in
    // agreement: the service checks signatures with the same pair the client signs with. Retry and
    // timeout settings stay at their defaults, which several tests count on.
    Configuration c;
    c.ak = service.options().ak;
    c.sk = service.options().sk;
    c.region = "cn-north-1";
    c.endpoint = parse_endpoint(service.endpoint());
    c.ca_bundle = service.ca_bundle_path();
    c.user_agent_product = "dorv/" DORV_VERSION;
    return c;
  }

  Configuration configuration() {
    Configuration c = configuration_for(service_);
    // Replaces the real sleep, so a Retry-After of 4 s costs no time and its exact length can be
    // asserted. The lambda holds this, so a client made from the configuration must not outlive
    // the fixture. Tests that need real pauses set sleep back to nullptr.
    c.sleep = [this](milliseconds delay) { sleeps_.push_back(delay); };
    return c;
  }

  // Takes over the stream and drains it to the end, then frees it on return. The pointer is
  // dereferenced unchecked, so it must come from a call_api that returned.
  static std::string read(std::unique_ptr<std::istream> in) {
    return std::string(std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>());
  }

  ScopedEnv env_;
  FakeService service_;
  // Grows over the whole test and is not emptied by service_.clear(); a test that counts pauses
  // per case has to clear it itself.
  std::vector<milliseconds> sleeps_;
};

// Covers the whole path of a request: resource path to query string, JSON body, headers and
// signature. The service recomputes the signature, so a mismatch between what was signed and what
// was sent shows up in signature_valid.
TEST_F(ApiClientTest, SignedPostAndGetAreVerifiedByTheService) {
  const std::string post_answer = fake_service::result_body(R"({"A":1})");
  const std::string get_answer = fake_service::result_body(R"({"ImageDigest":"d"})");
  service_.script("GetWylService", answer(200, post_answer));
  service_.script("GetTovMyBaseline", answer(200, get_answer));
  ApiClient client(configuration());

  json::Object body;
  body.set("ServiceId", "s-1 é");
  body.set("Long", std::string(2 << 20, 'z'));  // large enough for libcurl to want 100-continue
  // A null member must be sent as null and not dropped. The integer after it has 30 digits, more
  // than 64 bits can hold, so it must pass through digit for digit without becoming a number type
  // on the way.
  body.set("Nothing", nullptr);
  body.set("Big", json::Integer{"123456789012345678901234567890"});
  EXPECT_EQ(read(client.call_api(resource_path("GetWylService"), "POST", dorv_options(body))),
            post_answer);
  // The same body object is passed to a GET on purpose: the request must still go out with an
  // empty body, and only the query pairs may reach the service.
  EXPECT_EQ(read(client.call_api(resource_path("GetTovMyBaseline"), "GET",
                                 dorv_options(body, {{"ImageId", "img/1 2"}}))),
            get_answer);

  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& post = requests[0];
  const auto& get = requests[1];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target, "/?Action=GetWylService&Version=2024-12-24");
  EXPECT_EQ(post.body, R"({"ServiceId":"s-1 é","Long":")" + std::string(2 << 20, 'z') +
                           R"(","Nothing":null,"Big":123456789012345678901234567890})");
  EXPECT_EQ(get.method, "GET");
  // Extra query pairs follow Action and Version. In the value img/1 2 the slash becomes %2F and
  // the space %20, not a plus sign; the signature covers this encoded form, so both sides must
  // encode alike.
  EXPECT_EQ(get.target, "/?Action=GetTovMyBaseline&Version=2024-12-24&ImageId=img%2F1%202");
  EXPECT_EQ(get.body, "");
  for (const auto& request : requests) {
    SCOPED_TRACE(request.method);
    EXPECT_TRUE(request.signature_valid) << request.signature_error;
    // For the GET this is the hash of the empty string, since its body was not sent; hashing the
    // body object handed to call_api instead would fail here.
    EXPECT_EQ(request.header("x-zelmora-content-sha256"), sha256_hex(request.body));
    EXPECT_THAT(request.header("authorization"),
                StartsWith("ZELMORA4-HMAC-SHA256 Credential=AKIDFAKE/"));
    EXPECT_THAT(request.header("authorization"),
                HasSubstr("/cn-north-1/dorv/zelmora4_request, SignedHeaders=content-type;host;"
                          "x-zelmora-content-sha256;x-zelmora-date, Signature="));
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("content-type"), "application/json");
    // The same version as --version prints, from its one definition.
    EXPECT_THAT(request.header("user-agent"), StartsWith("dorv/" DORV_VERSION " zelmorasdkcore/"));
    // The 2 MiB body of the POST is what makes this check count: a small one would not prompt
    // libcurl to add Expect: 100-continue, and the check would pass without proving that the
    // header is suppressed.
    EXPECT_EQ(request.headers.count("expect"), 0u);
  }
}

TEST_F(ApiClientTest, ReusesOneConnectionForEveryRequest) {
  service_.set_default("ListWylService", answer(200));
  ApiClient client(configuration());
  for (int i = 0; i < 4; ++i) {
    // Even rounds POST and odd rounds GET, giving POST, GET, POST, GET, so the connection must
    // survive a change of method as well as repeated calls.
    read(client.call_api(resource_path("ListWylService"), i % 2 ? "GET" : "POST", dorv_options()));
  }
  EXPECT_EQ(service_.connections(), 1);
  for (const auto& request : service_.requests()) EXPECT_EQ(request.connection, 1);
}

// Each case spoils one half of the server check: the first has a matching host name but an issuer
// that is not in the store used, the second a known issuer but a certificate without 127.0.0.1.
// Both must end as a tls failure after a single attempt.
TEST_F(ApiClientTest, RefusesAServerItCannotTrust) {
  struct Case {
    std::string name;
    bool trust_fake_ca;  // else the system's store decides
    std::vector<std::string> certificate_names;
  };
  const Case cases[] = {
      {.name = "unknown CA",
       .trust_fake_ca = false,
       .certificate_names = {"127.0.0.1", "localhost"}},
      {.name = "other host name", .trust_fake_ca = true, .certificate_names = {"localhost"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_service::Options options;
    options.certificate_names = c.certificate_names;
    FakeService service(options);
    service.set_default("GetWylService", answer(200));
    Configuration settings = configuration();
    settings.endpoint = parse_endpoint(service.endpoint());
    settings.ca_bundle = c.trust_fake_ca ? service.ca_bundle_path() : "";
    ApiClient client(settings);
    try {
      client.call_api(resource_path("GetWylService"), "POST", dorv_options());
      ADD_FAILURE() << "an untrusted server was accepted";
    } catch (const TransportError& e) {
      EXPECT_EQ(e.endpoint, service.endpoint());
      EXPECT_EQ(e.cause, TransportCause::tls);
      EXPECT_FALSE(e.detail.empty());
    }
    // The handshake has to fail before any HTTP is written, so neither the signed headers nor the
    // body leave the client.
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(sleeps_.empty()) << "a TLS failure was tried again";
  }
}

// Whole answers with a failing status become an ApiException that carries status, body and action.
// A 500 is tried up to the default limit of three attempts and the last answer is the one raised;
// 400, 409 and 302 end at the first.
TEST_F(ApiClientTest, StatusOutsideSuccessRaisesApiException) {
  struct Case {
    int status;
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::size_t attempts;
  };
  const Case cases[] = {
      {.status = 409, .attempts = 1},
      {.status = 400, .attempts = 1},
      {.status = 500, .attempts = 3},
      // A redirect is neither followed (the fake records any request) nor tried again.
      {.status = 302, .headers = {{"Location", "/elsewhere"}}, .attempts = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    service_.clear();
    const std::string body = fake_service::error_body("Code" + std::to_string(c.status), "why");
    // Set as the default instead of scripted, so that all three attempts of the 500 case get the
    // same answer, as would a followed redirect if it named the same action.
    service_.set_default("AddTovMyBaseline", answer(c.status, body, c.headers));
    ApiClient client(configuration());
    try {
      client.call_api(resource_path("AddTovMyBaseline"), "POST", dorv_options());
      ADD_FAILURE() << "no exception";
    } catch (const ApiException& e) {
      EXPECT_EQ(e.status, c.status);
      EXPECT_EQ(e.body, body);
      EXPECT_EQ(e.action, "AddTovMyBaseline");
    }
    EXPECT_EQ(service_.requests().size(), c.attempts);
  }
}

// Each case gives the answers, the final outcome, the number of attempts and the allowed range of
// each pause. A request with n attempts has n - 1 pauses: none follows the last attempt, even when
// it failed.
TEST_F(ApiClientTest, RetriesWhatAnotherAttemptCanCure) {
  struct Case {
    std::string name;
    std::vector<Answer> script = {};
    std::optional<Answer> otherwise = {};  // once the script is used up
    int final_status;  // 200, an ApiException's status, or 0 for a transport error
    std::size_t attempts;
    std::vector<std::pair<milliseconds, milliseconds>> sleep_ranges = {};
  };
  // The bounds double with each retry: n = 1 gives 100 to 300 ms, n = 2 gives 200 to 600 ms. A
  // range is needed because the factor is random; Retry-After has no such factor, so exactly()
  // sets both bounds to the same value.
  const auto backoff = [](int n) {  // 200 ms × 2^(n-1) × 0.5..1.5
    return std::pair{milliseconds(100 << (n - 1)), milliseconds(300 << (n - 1))};
  };
  const auto exactly = [](milliseconds d) { return std::pair{d, d}; };
  const Case cases[] = {
      {.name = "503 then success",
       .script = {answer(503), answer(200)},
       .final_status = 200,
       .attempts = 2,
       .sleep_ranges = {backoff(1)}},
      {.name = "Retry-After",
       .script = {answer(503, "{}", {{"Retry-After", "4"}}), answer(200)},
       .final_status = 200,
       .attempts = 2,
       .sleep_ranges = {exactly(milliseconds(4000))}},
      {.name = "connection closed before the answer",
       .script = {fault(Answer::Fault::close_before_answer), answer(200)},
       .final_status = 200,
       .attempts = 2,
       .sleep_ranges = {backoff(1)}},
      {.name = "answer cut short every time",
       .otherwise = fault(Answer::Fault::cut_body),
       .final_status = 0,
       .attempts = 3,
       .sleep_ranges = {backoff(1), backoff(2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clear();
    sleeps_.clear();
    for (const Answer& a : c.script) service_.script("UpdateWylServiceConfig", a);
    if (c.otherwise) service_.set_default("UpdateWylServiceConfig", *c.otherwise);
    ApiClient client(configuration());

    // Stays 200 unless an exception below replaces it, so a call that returns normally counts as
    // the success the case expects.
    int status = 200;
    try {
      read(client.call_api(resource_path("UpdateWylServiceConfig"), "POST", dorv_options()));
    } catch (const ApiException& e) {
      status = e.status;
    } catch (const TransportError& e) {
      status = 0;
      EXPECT_EQ(e.endpoint, service_.endpoint());
      EXPECT_EQ(e.cause, TransportCause::network) << e.detail;
    }
    EXPECT_EQ(status, c.final_status);
    const auto requests = service_.requests();
    EXPECT_EQ(requests.size(), c.attempts);
    // A retry must carry a valid signature of its own, not only the first attempt.
    for (const auto& request : requests) EXPECT_TRUE(request.signature_valid);
    // Fatal on a mismatch, because the loop below indexes sleep_ranges by the positions in
    // sleeps_.
    ASSERT_EQ(sleeps_.size(), c.sleep_ranges.size());
    for (std::size_t i = 0; i < sleeps_.size(); ++i) {
      SCOPED_TRACE("pause " + std::to_string(i + 1));
      EXPECT_GE(sleeps_[i], c.sleep_ranges[i].first);
      EXPECT_LE(sleeps_[i], c.sleep_ranges[i].second);
    }
  }
}

// An attempt that may have made its change (sent in full with no whole
// answer, or answered by a failing server or gateway) is reported with the
// outcome, as the transport saw it happen; the retry loop's table holds the
// other statuses.
TEST_F(ApiClientTest, ReportsWhetherAnAttemptMayHaveReachedTheService) {
  Answer slow = answer(200);
  slow.delay = kBeyondTheLimit;
  struct Case {
    std::string name;
    std::vector<Answer> script;  // the attempts, the last one included
    int final_status;            // 200, an ApiException's status, or 0 for a transport error
    bool reached;
  };
  const Case cases[] = {
      {.name = "502 then 404",
       .script = {answer(502), answer(404)},
       .final_status = 404,
       .reached = true},
      {.name = "lost then 409",
       .script = {fault(Answer::Fault::close_before_answer), answer(409)},
       .final_status = 409,
       .reached = true},
      {.name = "cut then 400",
       .script = {fault(Answer::Fault::cut_body), answer(400)},
       .final_status = 400,
       .reached = true},
      {.name = "timed out after sending, then success",
       .script = {slow, answer(200)},
       .final_status = 200,
       .reached = true},
      {.name = "504 on the only attempt",
       .script = {answer(504)},
       .final_status = 504,
       .reached = true},
      {.name = "lost, then lost",
       .script = {fault(Answer::Fault::close_before_answer),
                  fault(Answer::Fault::close_before_answer)},
       .final_status = 0,
       .reached = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clear();
    for (const Answer& a : c.script) service_.script("UpdateWylServiceConfig", a);
    Configuration settings = configuration();
    // The limit equals the length of the script, so the last scripted answer decides the outcome.
    // No default answer is set here, and a further attempt would find nothing scripted.
    settings.retry.max_attempts = static_cast<int>(c.script.size());
    settings.attempt_timeout = kAttemptLimit;
    ApiClient client(settings);
    int status = 200;
    bool flagged = false;
    try {
      read(client.call_api(resource_path("UpdateWylServiceConfig"), "POST", dorv_options()));
    } catch (const ApiException& e) {
      status = e.status;
      flagged = e.may_have_reached;
    } catch (const TransportError& e) {
      status = 0;
      flagged = e.may_have_reached;
    }
    EXPECT_EQ(status, c.final_status);
    // Holds for transport failures as well: the report's status is 0 when the last attempt brought
    // no answer, the same 0 the cases use for a transport error.
    EXPECT_EQ(client.last_call().status, c.final_status);
    EXPECT_EQ(client.last_call().attempts, static_cast<int>(c.script.size()));
    EXPECT_EQ(client.last_call().may_have_reached, c.reached);
    // A success throws nothing, so flagged stays false even where an earlier attempt timed out
    // after sending; in that case only last_call() tells the caller that the service may have
    // acted twice.
    if (c.final_status != 200) {
      EXPECT_EQ(flagged, c.reached);
    }
    EXPECT_EQ(service_.requests().size(), c.script.size());
  }
}

// A query value past what libcurl takes (an ImageId of 8 MB) cannot go out:
// one attempt, nothing sent, and the cause named.
TEST_F(ApiClientTest, AUrlPastLibcurlsLimitIsNotSent) {
  ApiClient client(configuration());
  try {
    client.call_api(resource_path("GetTovMyBaseline"), "GET",
                    dorv_options(json::Object{}, {{"ImageId", std::string(8'000'000, 'i')}}));
    ADD_FAILURE() << "answered";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.cause, TransportCause::other);
    EXPECT_THAT(e.detail, HasSubstr("超过 libcurl 的上限，未发出"));
    EXPECT_FALSE(e.may_have_reached);
  }
  // The failure counts as an attempt but is not retryable, since the same URL would be too long
  // again. That is also why no pause was recorded.
  EXPECT_EQ(client.last_call().attempts, 1);
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_TRUE(sleeps_.empty());
}

// Shows that retryable and may_have_reached are separate questions: a refused connection is worth
// a second attempt, yet nothing was sent in either, so the flag stays false over both.
TEST_F(ApiClientTest, AConnectionRefusedNeverReachedTheService) {
  Configuration settings = configuration();
  {
    // Lives only for this block. Its endpoint is kept after the server is destroyed, so the client
    // is pointed at an address where that server no longer listens.
    FakeService gone;
    settings.endpoint = parse_endpoint(gone.endpoint());
  }
  settings.retry.max_attempts = 2;
  ApiClient client(settings);
  try {
    client.call_api(resource_path("UpdateWylServiceConfig"), "POST", dorv_options());
    ADD_FAILURE() << "answered";
  } catch (const TransportError& e) {
    EXPECT_FALSE(e.may_have_reached) << e.detail;
  }
  EXPECT_EQ(client.last_call().attempts, 2);
}

// libcurl would send a request again on a fresh connection when the kept-alive
// one closes after the server read it; that is an attempt of the client's own.
TEST_F(ApiClientTest, ADeadKeptAliveConnectionIsNotResentBehindTheClientsBack) {
  for (const std::string method : {"POST", "GET"}) {
    SCOPED_TRACE(method);
    service_.clear();
    service_.set_default("GetTovMyBaseline", answer(200));
    Configuration settings = configuration();
    // With a single attempt allowed, the client's own retry loop is out of play, so a further
    // request at the service could only be a resend made inside libcurl.
    settings.retry.max_attempts = 1;
    ApiClient client(settings);
    read(client.call_api(resource_path("GetTovMyBaseline"), method, dorv_options()));
    // A scripted answer goes before the default and is used once: the second call loses its
    // connection, and the third gets the default 200 again.
    service_.script("GetTovMyBaseline", fault(Answer::Fault::close_before_answer));
    try {
      client.call_api(resource_path("GetTovMyBaseline"), method, dorv_options());
      ADD_FAILURE() << "answered";
    } catch (const TransportError& e) {
      EXPECT_EQ(e.cause, TransportCause::network) << e.detail;
    }
    const auto requests = service_.requests();
    // One request from the call that succeeded and one from the call that was cut off; a hidden
    // resend would make it three. The connection numbers must match, or the second call would not
    // have tested a kept-alive connection at all.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].connection, requests[0].connection) << "kept alive";
    // The client goes on, on a fresh connection.
    read(client.call_api(resource_path("GetTovMyBaseline"), method, dorv_options()));
    EXPECT_EQ(service_.requests().size(), 3u);
  }
}

// The first answer would take 20 s against a limit of 2 s. The limit applies to one attempt, not
// to the whole call, so the second attempt starts afresh and returns its answer after one pause.
TEST_F(ApiClientTest, AnAttemptThatTimesOutIsTriedAgain) {
  Answer slow = answer(200);
  slow.delay = kBeyondTheLimit;
  service_.script("GetWylService", slow);
  service_.script("GetWylService", answer(200, "fast"));
  Configuration c = configuration();
  c.attempt_timeout = kAttemptLimit;
  ApiClient client(c);
  EXPECT_EQ(read(client.call_api(resource_path("GetWylService"), "POST", dorv_options())), "fast");
  EXPECT_EQ(sleeps_.size(), 1u);
}

TEST_F(ApiClientTest, AnswerOverTheBodyLimitIsATransportErrorNotRetried) {
  // One byte over the limit: 64 << 20 is 67,108,864 bytes, and the body has 67,108,865. The answer
  // is also the default, so a retry would be served and would show in the request count.
  service_.set_default("GetWylService", answer(200, std::string((64 << 20) + 1, 'x')));
  ApiClient client(configuration());
  try {
    client.call_api(resource_path("GetWylService"), "POST", dorv_options());
    ADD_FAILURE() << "accepted";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.cause, TransportCause::too_large);
    EXPECT_THAT(e.detail, HasSubstr("64 MiB"));
  }
  EXPECT_EQ(service_.requests().size(), 1u);
}

// The abort check, or the call's deadline, ends the request as an interrupt.
// The check turns once the client is where the case says; the deadline falls
// far inside the answer's delay or the pause.
TEST_F(ApiClientTest, AbortCheckEndsARequestInProgress) {
  Answer slow = answer(200);
  slow.delay = kBeyondTheLimit;
  struct Case {
    std::string name;
    Answer answer;
    bool in_pause;  // the check turns once the pause has begun, else once the request is read
  };
  const Case cases[] = {
      {"waiting for the answer", slow, false},
      {"pausing before the next attempt", answer(503, "{}", {{"Retry-After", "20"}}), true},
  };
  for (const bool by_deadline : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (by_deadline ? ", by the deadline" : ", by the abort check"));
      service_.clear();
      service_.set_default("GetWylService", c.answer);
      std::atomic<bool> retried{false};
      Configuration configuration_with_real_pauses = configuration();
      // Without a configured sleep the client pauses for real, and only such a pause asks the
      // abort check and watches the deadline; the recorder would return at once.
      configuration_with_real_pauses.sleep = nullptr;
      configuration_with_real_pauses.on_retry = [&retried](const RetryNotice&) { retried = true; };
      // Answers false throughout the deadline runs, so there only the deadline can end the call.
      // Otherwise it turns true at the first recorded request, or once on_retry has announced the
      // coming pause.
      configuration_with_real_pauses.abort_check = [&] {
        if (by_deadline) return false;
        return c.in_pause ? retried.load() : !service_.requests().empty();
      };
      ApiClient client(configuration_with_real_pauses);
      CallOptions options = dorv_options();
      if (by_deadline) options.deadline = std::chrono::steady_clock::now() + milliseconds(2000);
      const auto started = std::chrono::steady_clock::now();
      try {
        client.call_api(resource_path("GetWylService"), "POST", std::move(options));
        ADD_FAILURE() << "not interrupted";
      } catch (const TransportError& e) {
        EXPECT_EQ(e.cause, TransportCause::interrupted);
        EXPECT_EQ(e.detail, "已中断");
      }
      // Far sooner than the 20 s of the answer or the pause.
      EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(10000));
      // The interrupt ends the whole call, not just the attempt or pause under way: in the pause
      // case a second request would mean that the retry loop went on.
      EXPECT_EQ(service_.requests().size(), 1u);
    }
  }
}

// Whether a frame of libcurl's is on the calling thread's stack.
bool inside_libcurl() {
  // Walks up to 256 return addresses and asks dladdr which loaded object each belongs to. This
  // finds libcurl only when it is a shared library with libcurl in its path; linked statically,
  // its frames would belong to the program. The caller therefore also requires at least one hit
  // from the abort check.
  std::array<void*, 256> frames{};
  const int depth = backtrace(frames.data(), static_cast<int>(frames.size()));
  for (int i = 0; i < depth; ++i) {
    Dl_info info{};
    if (dladdr(frames[static_cast<std::size_t>(i)], &info) != 0 && info.dli_fname != nullptr &&
        std::string_view(info.dli_fname).find("libcurl") != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// A program may do anything on a tick (write a line, redraw), which libcurl
// forbids inside its callbacks: only the abort check is asked from there.
// The ticks come while an answer is slow and through a pause.
TEST_F(ApiClientTest, TicksComeDuringTransfersAndPausesButNeverFromInsideLibcurl) {
  // The first answer leads to a real pause of 1 s and the second takes 600 ms, so a single call
  // passes through both states in which ticks are due.
  Answer slow = answer(200);
  slow.delay = milliseconds(600);
  service_.script("GetWylService", answer(503, "{}", {{"Retry-After", "1"}}));
  service_.script("GetWylService", slow);
  Configuration configuration_with_real_pauses = configuration();
  configuration_with_real_pauses.sleep = nullptr;
  int checks_inside_libcurl = 0;
  configuration_with_real_pauses.abort_check = [&] {
    checks_inside_libcurl += inside_libcurl() ? 1 : 0;
    return false;
  };
  int ticks = 0;
  int ticks_inside_libcurl = 0;
  int ticks_per_request[2] = {0, 0};
  configuration_with_real_pauses.on_tick = [&] {
    ++ticks;
    ticks_inside_libcurl += inside_libcurl() ? 1 : 0;
    // Before the second request arrives: the pause; after: its slow answer.
    ++ticks_per_request[service_.requests().size() < 2 ? 0 : 1];
  };
  ApiClient client(configuration_with_real_pauses);
  client.call_api(resource_path("GetWylService"), "POST", dorv_options());
  EXPECT_EQ(service_.requests().size(), 2u);
  // Guards the next check: if inside_libcurl could not recognise the library, zero ticks inside it
  // would prove nothing.
  EXPECT_GT(checks_inside_libcurl, 0) << "libcurl's callback was never seen";
  EXPECT_EQ(ticks_inside_libcurl, 0) << "of " << ticks << " ticks";
  EXPECT_GE(ticks_per_request[0], 2) << "too few ticks through a pause of 1 s";
  EXPECT_GE(ticks_per_request[1], 2) << "too few ticks while an answer took 600 ms";
}

TEST_F(ApiClientTest, DebugOutputShowsTheExchangeButNoSecret) {
  Configuration c = configuration();
  std::string long_body = fake_service::result_body("\"" + std::string(70'000, 'y') + "\"");
  // The secret key echoed across the point where the body is cut.
  long_body.replace(65'536 - 5, c.sk.size(), c.sk);
  service_.script("GetWylService", answer(503, "busy"));
  service_.script("GetWylService", answer(200, long_body));
  c.debug = true;
  ApiClient client(c);
  testing::internal::CaptureStderr();
  json::Object body;
  body.set("ServiceId", "s-1");
  read(client.call_api(resource_path("GetWylService"), "POST", dorv_options(body)));
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_THAT(
      err, HasSubstr("POST " + service_.endpoint() + "/?Action=GetWylService&Version=2024-12-24"));
  EXPECT_THAT(err, HasSubstr("Signature=<redacted>"));
  EXPECT_THAT(err, HasSubstr("X-Zelmora-Date: "));
  EXPECT_THAT(err, HasSubstr(R"({"ServiceId":"s-1"})"));
  EXPECT_THAT(err, HasSubstr("503"));
  EXPECT_THAT(err, HasSubstr("busy"));
  EXPECT_THAT(err, HasSubstr("body cut after 65536 of " + std::to_string(long_body.size())));
  EXPECT_THAT(err, Not(HasSubstr(std::string(70'000, 'y'))));
  EXPECT_THAT(err, Not(HasSubstr(c.sk)));
  EXPECT_THAT(err, Not(HasSubstr("y" + c.sk.substr(0, 5))));
  // Shows the order of the steps: the key is replaced first and the text cut afterwards, so the
  // five characters left before the cut are the start of the marker, not of the key.
  EXPECT_THAT(err, HasSubstr("y<reda\n* body cut"));
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    const std::string authorization = request.header("authorization");
    // The signature is the last field of the Authorization header, so whatever follows the final
    // equals sign is its value: 64 hex digits for an HMAC-SHA256. Both attempts are checked, as
    // each has its own header in the output.
    const std::string signature = authorization.substr(authorization.rfind('=') + 1);
    ASSERT_EQ(signature.size(), 64u);
    EXPECT_THAT(err, Not(HasSubstr(signature)));
  }
}

// A hostile answer cannot drive the terminal through the debug output: its
// control characters are escaped, and only the output's own breaks remain.
TEST_F(ApiClientTest, DebugOutputEscapesTheAnswersControlCharacters) {
  // Escape sequences that terminals act on: ESC ]0; sets the window title and ESC ]52; the
  // clipboard, each ended by BEL. One travels in a header and the other in the body, so both paths
  // through the debug output are covered.
  const std::string title = "\x1b]0;owned\x07";
  const std::string clipboard = "\x1b]52;c;cm0gLXJm\x07";
  service_.script("GetWylService",
                  answer(200, fake_service::result_body("{}") + "\x1b[2J" + clipboard + "\r\nnext",
                         {{"X-Title", title}}));
  Configuration c = configuration();
  c.debug = true;
  ApiClient client(c);
  testing::internal::CaptureStderr();
  read(client.call_api(resource_path("GetWylService"), "POST", dorv_options()));
  const std::string err = testing::internal::GetCapturedStderr();

  for (const char control : {'\x1b', '\x07', '\r'}) {
    EXPECT_EQ(err.find(control), std::string::npos) << static_cast<int>(control);
  }
  EXPECT_THAT(err, HasSubstr("\n< X-Title: \\u001b]0;owned\\u0007\n"));
  EXPECT_THAT(err, HasSubstr("\\u001b[2J\\u001b]52;c;cm0gLXJm\\u0007\\u000d\\u000anext\n"));
}

TEST_F(ApiClientTest, UnusableSettingsAreRefusedBeforeAnyRequest) {
  ApiClient client(configuration());
  Configuration bad_region = configuration();
  bad_region.region = "cn.north";
  // Building the client must succeed even with this region: the constructor is outside
  // EXPECT_THROW, and the refusal is expected from call_api. The second check has good settings
  // but a dot in the service segment of the path.
  ApiClient bad_region_client(bad_region);
  EXPECT_THROW(bad_region_client.call_api(resource_path("GetWylService"), "POST", dorv_options()),
               ConfigurationError);
  EXPECT_THROW(client.call_api("/GetWylService/2024-12-24/a.b/post/application_json/", "POST",
                               dorv_options()),
               ConfigurationError);
  EXPECT_TRUE(service_.requests().empty());
}

// Each case makes one change to options that are otherwise accepted, so a CallError can be put
// down to that change alone. The PUT case leaves the options as they are and varies only the
// method.
TEST_F(ApiClientTest, CallsItWasNotMadeForAreRefused) {
  struct Case {
    std::string name;
    std::string method;
    std::function<void(CallOptions&)> change;
  };
  const Case cases[] = {
      {"method", "PUT", [](CallOptions&) {}},
      {"no auth setting", "POST", [](CallOptions& o) { o.auth_settings.clear(); }},
      {"another auth setting", "POST", [](CallOptions& o) { o.auth_settings = {"other"}; }},
      {"extra header", "POST",
       [](CallOptions& o) { o.header_params.emplace_back("Authorization", "x"); }},
      {"no Content-Type", "POST", [](CallOptions& o) { o.header_params.pop_back(); }},
      {"header injection", "POST",
       [](CallOptions& o) { o.header_params[0].second = "a\r\nX-Evil: 1"; }},
      {"path_params", "POST", [](CallOptions& o) { o.path_params["id"] = "1"; }},
      {"post_params", "POST", [](CallOptions& o) { o.post_params.emplace_back("a", "b"); }},
      {"files", "POST", [](CallOptions& o) { o.files["f"] = "/etc/passwd"; }},
      {"collection_formats", "POST", [](CallOptions& o) { o.collection_formats["a"] = "csv"; }},
      {"whole answer wanted", "POST", [](CallOptions& o) { o._return_http_data_only = false; }},
      {"preloaded content", "POST", [](CallOptions& o) { o._preload_content = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that one case's change does not carry over and hide what the
    // next one tests.
    CallOptions options = dorv_options();
    c.change(options);
    ApiClient client(configuration());
    EXPECT_THROW(client.call_api(resource_path("GetWylService"), c.method, options), CallError);
  }
  // Checked once after the loop, as requests add up over all cases: the arguments must be refused
  // before anything is sent.
  EXPECT_TRUE(service_.requests().empty());
}

}  // namespace
}  // namespace zelmorasdkcore
