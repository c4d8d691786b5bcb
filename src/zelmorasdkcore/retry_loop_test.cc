#include "zelmorasdkcore/retry_loop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelmorasdkcore {
namespace {

using std::chrono::milliseconds;

// The action must show up in both kinds of error, the endpoint in a TransportError.
const RequestNames kNames{"UpdateWylServiceConfig", "https://dorv.example:8443"};

// An attempt answered with status, after the request went out in full.
Transfer answered(long status, std::vector<std::pair<std::string, std::string>> headers = {}) {
  Transfer transfer;
  transfer.answer.status = status;
  transfer.answer.headers = std::move(headers);
  // The body names the status, so a test can tell which attempt's answer was handed back: "body of
  // 200" can only come from a 200.
  transfer.answer.body = "body of " + std::to_string(status);
  // No curl code is given, only the status and that the request was sent.
  transfer.outcome = classify_attempt({.status = status, .sent = true});
  return transfer;
}

// An attempt that got no whole answer.
Transfer failed(CURLcode code, bool sent, bool body_over_limit = false) {
  Transfer transfer;
  // Gives the detail some text, because the test expects a TransportError whose detail is not
  // empty.
  transfer.detail = curl_easy_strerror(code);
  transfer.outcome =
      classify_attempt({.code = code, .sent = sent, .body_over_limit = body_over_limit});
  return transfer;
}

enum class Ends { success, api_exception, transport_error };

// One run of the loop: the script and policy that go in, then what has to come out. Fields with a
// default may be left out of a row.
struct Case {
  std::string name;
  // Left empty only by the row that is interrupted before its first attempt.
  std::vector<Transfer> script = {};  // the attempts, in order
  int max_attempts = kDefaultMaxAttempts;
  // At 1.0 the pauses are the plain backoff, 200 then 400 ms; at 0.5 they are half of it, 100,
  // 200, 400 and 800 ms for four retries.
  double jitter = 1.0;
  int abort_before = 0;  // the attempt before which the abort check says yes; 0 for none
  Ends ends;
  // Has a meaning only in rows that end in transport_error; the others leave the default.
  TransportCause cause = TransportCause::other;  // of a transport error
  // Checked three ways: the calls the script saw, the report's count and, after a failure, the
  // error's count.
  int attempts;
  // Usually one fewer than the attempts, as the last is not followed by a pause. An interruption
  // found after the pause leaves as many pauses as attempts.
  std::vector<milliseconds> pauses = {};
  // That of the last attempt made: 0 when it got no answer, but the real status when the answer
  // was refused for its size.
  long status;  // the report's
  // True once any attempt of the run may have reached the service, even if a later one succeeds or
  // gets a 409.
  bool reached = false;
  // Left out, the lines go unchecked; an empty string instead demands that none were written.
  std::optional<std::string> debug = {};  // every debug line, when given
};

TEST(RetryLoop, TriesAgainWhatAnotherAttemptCanCureAndReportsTheLastAttempt) {
  const Case cases[] = {
      {.name = "success at once",
       .script = {answered(200)},
       .ends = Ends::success,
       .attempts = 1,
       .status = 200,
       .debug = ""},
      {.name = "503 then success",
       .script = {answered(503), answered(200)},
       .ends = Ends::success,
       .attempts = 2,
       .pauses = {milliseconds(200)},
       .status = 200,
       .debug = "* trying again in 200 ms\n"},
      {.name = "every attempt 502",
       .script = {answered(502), answered(502), answered(502)},
       .ends = Ends::api_exception,
       .attempts = 3,
       .pauses = {milliseconds(200), milliseconds(400)},
       .status = 502,
       .reached = true,
       .debug = "* the service may have acted on this attempt\n* trying again in 200 ms\n"
                "* the service may have acted on this attempt\n* trying again in 400 ms\n"
                "* the service may have acted on this attempt\n"},
      {.name = "504 with 5 attempts allowed and the least jitter",
       .script = {answered(504), answered(504), answered(504), answered(504), answered(504)},
       .max_attempts = 5,
       .jitter = 0.5,
       .ends = Ends::api_exception,
       .attempts = 5,
       .pauses = {milliseconds(100), milliseconds(200), milliseconds(400), milliseconds(800)},
       .status = 504,
       .reached = true},
      {.name = "one attempt allowed",
       .script = {answered(503)},
       .max_attempts = 1,
       .ends = Ends::api_exception,
       .attempts = 1,
       .status = 503,
       .debug = ""},
      // The last attempt counts too: a failing gateway's answer says nothing of the service.
      {.name = "500 on the only attempt",
       .script = {answered(500)},
       .max_attempts = 1,
       .ends = Ends::api_exception,
       .attempts = 1,
       .status = 500,
       .reached = true},
      {.name = "503, 503, then 504",
       .script = {answered(503), answered(503), answered(504)},
       .ends = Ends::api_exception,
       .attempts = 3,
       .pauses = {milliseconds(200), milliseconds(400)},
       .status = 504,
       .reached = true},
      {.name = "429 then 409",
       .script = {answered(429), answered(409)},
       .ends = Ends::api_exception,
       .attempts = 2,
       .pauses = {milliseconds(200)},
       .status = 409},
      {.name = "500 then success",
       .script = {answered(500), answered(200)},
       .ends = Ends::success,
       .attempts = 2,
       .pauses = {milliseconds(200)},
       .status = 200,
       .reached = true},
      {.name = "504 then 409",
       .script = {answered(504), answered(409)},
       .ends = Ends::api_exception,
       .attempts = 2,
       .pauses = {milliseconds(200)},
       .status = 409,
       .reached = true},
      {.name = "a redirect",
       .script = {answered(302, {{"Location", "/elsewhere"}})},
       .ends = Ends::api_exception,
       .attempts = 1,
       .status = 302},
      {.name = "Retry-After",
       .script = {answered(503, {{"Retry-After", "4"}}), answered(200)},
       .ends = Ends::success,
       .attempts = 2,
       .pauses = {milliseconds(4000)},
       .status = 200},
      {.name = "Retry-After beyond 10 s",
       .script = {answered(429, {{"retry-after", "30"}}), answered(200)},
       .ends = Ends::success,
       .attempts = 2,
       .pauses = {milliseconds(10'000)},
       .status = 200},
      {.name = "Retry-After of an answer cut short is not read",
       .script = {[] {
                    Transfer cut = failed(CURLE_PARTIAL_FILE, true);
                    cut.answer.status = 503;
                    cut.answer.headers = {{"Retry-After", "4"}};
                    return cut;
                  }(),
                  answered(200)},
       .ends = Ends::success,
       .attempts = 2,
       .pauses = {milliseconds(200)},
       .status = 200,
       .reached = true},
      {.name = "lost after sending, then lost",
       .script = {failed(CURLE_GOT_NOTHING, true), failed(CURLE_GOT_NOTHING, true)},
       .max_attempts = 2,
       .ends = Ends::transport_error,
       .cause = TransportCause::network,
       .attempts = 2,
       .pauses = {milliseconds(200)},
       .status = 0,
       .reached = true},
      {.name = "never connected",
       .script = {failed(CURLE_COULDNT_CONNECT, false), failed(CURLE_COULDNT_CONNECT, false),
                  failed(CURLE_COULDNT_CONNECT, false)},
       .ends = Ends::transport_error,
       .cause = TransportCause::no_connection,
       .attempts = 3,
       .pauses = {milliseconds(200), milliseconds(400)},
       .status = 0},
      {.name = "timed out before sending, then 409",
       .script = {failed(CURLE_OPERATION_TIMEDOUT, false), answered(409)},
       .ends = Ends::api_exception,
       .attempts = 2,
       .pauses = {milliseconds(200)},
       .status = 409},
      {.name = "an untrusted server",
       .script = {failed(CURLE_PEER_FAILED_VERIFICATION, false)},
       .ends = Ends::transport_error,
       .cause = TransportCause::tls,
       .attempts = 1,
       .status = 0},
      // Its status still tells what the service did.
      {.name = "an answer over the body limit",
       .script = {[] {
         Transfer too_large = failed(CURLE_WRITE_ERROR, true, true);
         too_large.answer.status = 200;
         return too_large;
       }()},
       .ends = Ends::transport_error,
       .cause = TransportCause::too_large,
       .attempts = 1,
       .status = 200,
       .reached = true},
      // A change the status line said was made is not made again.
      {.name = "a change's success cut short",
       .script = {[] {
         Transfer cut = failed(CURLE_PARTIAL_FILE, true);
         cut.answer.status = 200;
         cut.outcome = classify_attempt(
             {.code = CURLE_PARTIAL_FILE, .status = 200, .changes = true, .sent = true});
         return cut;
       }()},
       .ends = Ends::transport_error,
       .cause = TransportCause::network,
       .attempts = 1,
       .status = 200,
       .reached = true},
      {.name = "interrupted during the transfer",
       .script = {failed(CURLE_ABORTED_BY_CALLBACK, true)},
       .ends = Ends::transport_error,
       .cause = TransportCause::interrupted,
       .attempts = 1,
       .status = 0,
       .reached = true},
      {.name = "interrupted before the request went out",
       .script = {failed(CURLE_ABORTED_BY_CALLBACK, false)},
       .ends = Ends::transport_error,
       .cause = TransportCause::interrupted,
       .attempts = 1,
       .status = 0},
      {.name = "interrupted before the first attempt",
       .abort_before = 1,
       .ends = Ends::transport_error,
       .cause = TransportCause::interrupted,
       .attempts = 0,
       .status = 0},
      // The error of the interruption still says what the attempt before it may have done.
      {.name = "interrupted in the pause after a 500",
       .script = {answered(500)},
       .abort_before = 2,
       .ends = Ends::transport_error,
       .cause = TransportCause::interrupted,
       .attempts = 1,
       .pauses = {milliseconds(200)},
       .status = 500,
       .reached = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<milliseconds> pauses;
    std::string debug;
    int made = 0;
    const RetryLoopHooks hooks{.sleep = [&pauses](milliseconds delay) { pauses.push_back(delay); },
                               .aborted = [&] { return made + 1 == c.abort_before; },
                               .jitter = [&c] { return c.jitter; },
                               .debug = [&debug](const std::string& lines) { debug += lines; }};
    const auto attempt = [&](int number) {
      EXPECT_EQ(number, ++made);
      if (made > static_cast<int>(c.script.size())) {
        ADD_FAILURE() << "an attempt beyond the script";
        return failed(CURLE_COULDNT_CONNECT, false);
      }
      return c.script[static_cast<std::size_t>(made - 1)];
    };
    RetryPolicy policy;
    policy.max_attempts = c.max_attempts;
    CallReport report;
    std::optional<Ends> ended;
    bool flagged = false;
    // The error carries what the last attempt came to: a 429 after every
    // attempt was spent is one to try later, a 409 is not.
    const auto expect_last_attempt = [&](const auto& e) {
      EXPECT_EQ(e.attempts, c.attempts);
      const bool cut_short =
          ended == Ends::transport_error && c.cause == TransportCause::interrupted;
      EXPECT_EQ(e.retryable,
                !cut_short && c.script[static_cast<std::size_t>(made - 1)].outcome.retryable);
    };
    try {
      EXPECT_EQ(run_retry_loop(policy, hooks, kNames, attempt, report), "body of 200");
      ended = Ends::success;
    } catch (const ApiException& e) {
      ended = Ends::api_exception;
      flagged = e.may_have_reached;
      EXPECT_EQ(e.action, kNames.action);
      EXPECT_EQ(e.status, c.status);
      EXPECT_EQ(e.body, "body of " + std::to_string(c.status));
      expect_last_attempt(e);
    } catch (const TransportError& e) {
      ended = Ends::transport_error;
      flagged = e.may_have_reached;
      EXPECT_EQ(e.endpoint, kNames.endpoint);
      EXPECT_EQ(e.cause, c.cause);
      EXPECT_FALSE(e.detail.empty());
      EXPECT_EQ(e.action, kNames.action);
      expect_last_attempt(e);
    }
    EXPECT_EQ(ended, c.ends);
    EXPECT_EQ(made, c.attempts);
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_EQ(report.attempts, c.attempts);
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.may_have_reached, c.reached);
    if (c.ends != Ends::success) {
      EXPECT_EQ(flagged, c.reached);
    }
    if (c.debug) {
      EXPECT_EQ(debug, *c.debug);
    }
  }
}

// A log of the retries hears each one before its pause, with what failed and
// the attempt to come; the last attempt's failure is the outcome, no retry.
TEST(RetryLoop, TellsEachRetryBeforeItsPause) {
  // Three attempts, as many as the default policy allows: an answer, a failure without one, and a
  // last answer that becomes the ApiException.
  const std::vector<Transfer> script = {answered(503), failed(CURLE_COULDNT_CONNECT, false),
                                        answered(429)};
  // Both sleep and retrying write here, so the order of the entries shows which was called first.
  std::vector<std::string> events;
  // The abort check and the debug hook are left empty, which the loop has to accept; sleep and
  // jitter are called without a check and must be set.
  const RetryLoopHooks hooks{
      .sleep = [&events](milliseconds delay) { events.push_back(std::to_string(delay.count())); },
      .aborted = {},
      .jitter = [] { return 1.0; },
      .debug = {},
      .retrying =
          [&events](const RetryNotice& notice) {
            // Joins the notice's fields with spaces: action, status, body, cause as a number, next
            // attempt out of the limit, and pause in ms.
            events.push_back(notice.action + " " + std::to_string(notice.status) + " " +
                             notice.body + " " + std::to_string(static_cast<int>(notice.cause)) +
                             " " + std::to_string(notice.next_attempt) + "/" +
                             std::to_string(notice.max_attempts) + " " +
                             std::to_string(notice.pause.count()));
          }};
  CallReport report;
  EXPECT_THROW(
      run_retry_loop(
          RetryPolicy{}, hooks, kNames,
          [&](int number) { return script[static_cast<std::size_t>(number - 1)]; }, report),
      ApiException);
  const std::string no_connection = std::to_string(static_cast<int>(TransportCause::no_connection));
  // The cause expected in the notice for the 503, where the transfer itself did not fail.
  const std::string other = std::to_string(static_cast<int>(TransportCause::other));
  // Two retries give four entries, each notice followed by its pause. The two spaces after the 0
  // stand around an empty body, as no answer came. The 429 adds nothing, because no attempt
  // follows it.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "UpdateWylServiceConfig 503 body of 503 " + other + " 2/3 200", "200",
                        "UpdateWylServiceConfig 0  " + no_connection + " 3/3 400", "400"}));
}

}  // namespace
}  // namespace zelmorasdkcore
