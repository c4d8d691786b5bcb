#include "zelmorasdkcore/retry_loop.h"

#include <optional>

namespace zelmorasdkcore {
namespace {

using Kind = AttemptOutcome::Kind;

// Takes the error as its own type, so that the throw keeps it and a caller can catch ApiException
// and TransportError apart.
[[noreturn]] void fail(auto error, const CallReport& report, bool retryable) {
  error.may_have_reached = report.may_have_reached;
  error.attempts = report.attempts;
  error.retryable = retryable;
  throw error;
}

TransportError transport_error(const RequestNames& names, TransportCause cause,
                               std::string detail) {
  TransportError error(names.endpoint, cause, std::move(detail));
  error.action = names.action;
  return error;
}

void debug(const RetryLoopHooks& hooks, const std::string& lines) {
  if (hooks.debug) hooks.debug(lines);
}

// Pauses before the attempt after the failed one, telling the hook first.
void prepare_retry(const RetryPolicy& policy, const RetryLoopHooks& hooks,
                   const RequestNames& names, int failed, const Transfer& transfer) {
  // A failed transfer may hold headers of an answer cut short; they are passed over and the
  // backoff decides.
  const std::optional<std::chrono::seconds> retry_after =
      transfer.outcome.kind == Kind::transport_failure
          ? std::nullopt
          : parse_retry_after(transfer.answer.header("Retry-After"));
  const auto delay = retry_delay(policy.backoff, failed, retry_after, hooks.jitter());
  debug(hooks, "* trying again in " + std::to_string(delay.count()) + " ms\n");
  if (hooks.retrying) {
    const bool answered = transfer.outcome.kind != Kind::transport_failure;
    hooks.retrying({.action = names.action,
                    .status = answered ? transfer.answer.status : 0,
                    .body = answered ? transfer.answer.body : "",
                    .cause = transfer.outcome.cause,
                    .next_attempt = failed + 1,
                    .max_attempts = policy.max_attempts,
                    .pause = delay});
  }
  hooks.sleep(delay);
}

}  // namespace

std::string run_retry_loop(const RetryPolicy& policy, const RetryLoopHooks& hooks,
                           const RequestNames& names, const std::function<Transfer(int)>& attempt,
                           CallReport& report) {
  for (int number = 1;; ++number) {
    if (hooks.aborted && hooks.aborted()) {
      fail(transport_error(names, TransportCause::interrupted, "已中断"), report, false);
    }
    Transfer transfer = attempt(number);
    const AttemptOutcome& outcome = transfer.outcome;
    report.attempts = number;
    // An answer refused for its size, or a change's success cut short, still
    // says what the service did.
    const bool answered = outcome.kind != Kind::transport_failure || outcome.status_stands;
    report.status = answered ? transfer.answer.status : 0;
    report.content_type = transfer.answer.header("Content-Type");
    // The last attempt counts as every other: its answer may be a failing
    // gateway's, its silence may hide a change.
    if (outcome.may_have_reached) {
      report.may_have_reached = true;
      debug(hooks, "* the service may have acted on this attempt\n");
    }
    if (outcome.kind == Kind::success) return std::move(transfer.answer.body);
    if (outcome.retryable && number < policy.max_attempts) {
      prepare_retry(policy, hooks, names, number, transfer);
      continue;
    }
    if (outcome.kind == Kind::transport_failure) {
      fail(transport_error(names, outcome.cause, std::move(transfer.detail)), report,
           outcome.retryable);
    }
    fail(ApiException(names.action, static_cast<int>(transfer.answer.status),
                      std::move(transfer.answer.body)),
         report, outcome.retryable);
  }
}

}  // namespace zelmorasdkcore
