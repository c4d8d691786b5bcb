/*
 * Checks classify_attempt on its own, with no network or Transport: each row of a table holds
 * made-up facts of one attempt and the outcome they must give. A few prototypes and small lambdas
 * build the expected outcomes, so that a row shows only what sets it apart. One loop then runs the
 * rows and compares the outcomes field by field. A new rule in classify_attempt needs a row here,
 * and often a neighbour that differs in a single fact.
 */
#include "zelmorasdkcore/transport.h"

#include <gtest/gtest.h>

#include <string>

namespace zelmorasdkcore {
namespace {

using Kind = AttemptOutcome::Kind;

// The rows call for no order among themselves, since classify_attempt reads nothing but the facts
// passed to it.
TEST(ClassifyAttempt, EveryResultOfOneAttemptIsOneOutcome) {
  // Members a row leaves out keep the defaults of their type. For the facts these are CURLE_OK,
  // status 0 and false for each flag, so a row with only a code stands for an attempt that got no
  // status line and was not sent in full.
  struct Case {
    AttemptFacts facts;
    AttemptOutcome outcome;
  };
  const AttemptOutcome success{.kind = Kind::success};
  const AttemptOutcome refused{.kind = Kind::error_answer};
  // Differs from failing only in may_have_reached: both may be tried again, but only failing warns
  // that the service may already have acted.
  const AttemptOutcome turned_away{.kind = Kind::error_answer, .retryable = true};
  const AttemptOutcome failing{
      .kind = Kind::error_answer, .retryable = true, .may_have_reached = true};
  // The sent flag is passed straight into may_have_reached and has no say in retryable: a time-out
  // is worth another attempt whether or not the request went out in full.
  const auto lost = [](TransportCause cause, bool sent) {
    return AttemptOutcome{.kind = Kind::transport_failure,
                          .retryable = true,
                          .may_have_reached = sent,
                          .cause = cause};
  };
  // Here sent defaults to false, as these failures mostly come before the request is out. The
  // interruption after sending is the one row that passes true.
  const auto for_good = [](TransportCause cause, bool sent = false) {
    return AttemptOutcome{
        .kind = Kind::transport_failure, .may_have_reached = sent, .cause = cause};
  };
  // No whole answer, but its status line is the request's, and another
  // attempt would bring the same or make a change twice.
  const auto status_stands = [](TransportCause cause) {
    // may_have_reached is fixed at true because each row that uses this helper sets sent; a row
    // without it would need the flag as a parameter.
    return AttemptOutcome{.kind = Kind::transport_failure,
                          .may_have_reached = true,
                          .cause = cause,
                          .status_stands = true};
  };
  // Neighbouring rows pin down single conditions. CURLE_PARTIAL_FILE with status 200 is retryable
  // for a read but not for a change, while with 503 it stays retryable for both, since only a 2xx
  // tells that the change was made. The two too_large rows leave changes unset, so there the
  // status stands because of the cause alone. The CURLE_WRITE_ERROR row also shows that
  // body_over_limit is looked at before the code, which by itself would give the cause other.
  const Case cases[] = {
      {.facts = {.status = 200, .sent = true}, .outcome = success},
      {.facts = {.status = 204, .sent = true}, .outcome = success},
      {.facts = {.status = 299, .sent = true}, .outcome = success},
      // a redirect is neither followed nor tried again
      {.facts = {.status = 302, .sent = true}, .outcome = refused},
      {.facts = {.status = 400, .sent = true}, .outcome = refused},
      {.facts = {.status = 404, .sent = true}, .outcome = refused},
      {.facts = {.status = 409, .sent = true}, .outcome = refused},
      {.facts = {.status = 501, .sent = true}, .outcome = refused},
      // 429 and 503 turn the request away; 500, 502 and 504 may have acted on it
      {.facts = {.status = 429, .sent = true}, .outcome = turned_away},
      {.facts = {.status = 503, .sent = true}, .outcome = turned_away},
      {.facts = {.status = 500, .sent = true}, .outcome = failing},
      {.facts = {.status = 502, .sent = true}, .outcome = failing},
      {.facts = {.status = 504, .sent = true}, .outcome = failing},
      // no whole answer: another attempt can cure it; reached when sent in full
      {.facts = {.code = CURLE_COULDNT_CONNECT},
       .outcome = lost(TransportCause::no_connection, false)},
      {.facts = {.code = CURLE_OPERATION_TIMEDOUT},
       .outcome = lost(TransportCause::timeout, false)},
      {.facts = {.code = CURLE_OPERATION_TIMEDOUT, .sent = true},
       .outcome = lost(TransportCause::timeout, true)},
      {.facts = {.code = CURLE_GOT_NOTHING, .sent = true},
       .outcome = lost(TransportCause::network, true)},
      {.facts = {.code = CURLE_SEND_ERROR}, .outcome = lost(TransportCause::network, false)},
      {.facts = {.code = CURLE_RECV_ERROR, .sent = true},
       .outcome = lost(TransportCause::network, true)},
      // the answer was cut short: a read, or a change the status line did not say was made
      {.facts = {.code = CURLE_PARTIAL_FILE, .status = 503, .sent = true},
       .outcome = lost(TransportCause::network, true)},
      {.facts = {.code = CURLE_PARTIAL_FILE, .status = 503, .changes = true, .sent = true},
       .outcome = lost(TransportCause::network, true)},
      {.facts = {.code = CURLE_PARTIAL_FILE, .status = 200, .sent = true},
       .outcome = lost(TransportCause::network, true)},
      {.facts = {.code = CURLE_RECV_ERROR, .status = 200, .sent = true},
       .outcome = lost(TransportCause::network, true)},
      // a change's success in its status line made it, however the body broke off
      {.facts = {.code = CURLE_PARTIAL_FILE, .status = 200, .changes = true, .sent = true},
       .outcome = status_stands(TransportCause::network)},
      {.facts = {.code = CURLE_RECV_ERROR, .status = 204, .changes = true, .sent = true},
       .outcome = status_stands(TransportCause::network)},
      {.facts = {.code = CURLE_OPERATION_TIMEDOUT, .status = 200, .changes = true, .sent = true},
       .outcome = status_stands(TransportCause::timeout)},
      {.facts = {.code = CURLE_ABORTED_BY_CALLBACK, .status = 200, .changes = true, .sent = true},
       .outcome = status_stands(TransportCause::interrupted)},
      // trying again cannot change these
      {.facts = {.code = CURLE_COULDNT_RESOLVE_HOST},
       .outcome = for_good(TransportCause::unknown_host)},
      {.facts = {.code = CURLE_COULDNT_RESOLVE_PROXY},
       .outcome = for_good(TransportCause::unknown_host)},
      {.facts = {.code = CURLE_PEER_FAILED_VERIFICATION}, .outcome = for_good(TransportCause::tls)},
      {.facts = {.code = CURLE_SSL_CONNECT_ERROR}, .outcome = for_good(TransportCause::tls)},
      {.facts = {.code = CURLE_SSL_CACERT_BADFILE}, .outcome = for_good(TransportCause::tls)},
      {.facts = {.code = CURLE_ABORTED_BY_CALLBACK},
       .outcome = for_good(TransportCause::interrupted)},
      {.facts = {.code = CURLE_ABORTED_BY_CALLBACK, .sent = true},
       .outcome = for_good(TransportCause::interrupted, true)},
      // a header line over libcurl's limit
      {.facts = {.code = CURLE_OUT_OF_MEMORY, .status = 200, .sent = true},
       .outcome = status_stands(TransportCause::too_large)},
      {.facts = {.code = CURLE_WRITE_ERROR, .status = 200, .sent = true, .body_over_limit = true},
       .outcome = status_stands(TransportCause::too_large)},
      {.facts = {.code = CURLE_URL_MALFORMAT}, .outcome = for_good(TransportCause::other)},
  };
  for (const Case& c : cases) {
    // Names the row in the message of a failed check, since the line number is the same for the
    // whole table. The 302 row reads "No error, status 302, sent". The trace ends with the loop
    // body, so it does not leak into the next row.
    SCOPED_TRACE(std::string(curl_easy_strerror(c.facts.code)) + ", status " +
                 std::to_string(c.facts.status) + (c.facts.sent ? ", sent" : "") +
                 (c.facts.changes ? ", a change" : "") +
                 (c.facts.body_over_limit ? ", body over the limit" : ""));
    const AttemptOutcome outcome = classify_attempt(c.facts);
    // EXPECT rather than ASSERT lets the other fields and the remaining rows still be checked
    // after a mismatch, and comparing field by field shows which one is wrong.
    EXPECT_EQ(outcome.kind, c.outcome.kind);
    EXPECT_EQ(outcome.retryable, c.outcome.retryable);
    EXPECT_EQ(outcome.may_have_reached, c.outcome.may_have_reached);
    // Compared for successes and error answers too, where neither side sets a cause and both must
    // hold the default.
    EXPECT_EQ(outcome.cause, c.outcome.cause);
    EXPECT_EQ(outcome.status_stands, c.outcome.status_stands);
  }
}

}  // namespace
}  // namespace zelmorasdkcore
