#include "zelmorasdkcore/retry_loop.h"

#include <optional>

namespace zelmorasdkcore {
namespace {

using Kind = AttemptOutcome::Kind;

[[noreturn]] void fail(auto error, const CallReport& report) {
  error.may_have_reached = report.may_have_reached;
  throw error;
}

void debug(const RetryLoopHooks& hooks, const std::string& lines) {
  if (hooks.debug) hooks.debug(lines);
}

// Pauses before the attempt after the failed one.
void prepare_retry(const RetryPolicy& policy, const RetryLoopHooks& hooks, int failed,
                   const Transfer& transfer) {
  const std::optional<std::chrono::seconds> retry_after =
      transfer.outcome.kind == Kind::transport_failure
          ? std::nullopt
          : parse_retry_after(transfer.answer.header("Retry-After"));
  const auto delay = retry_delay(policy.backoff, failed, retry_after, hooks.jitter());
  debug(hooks, "* trying again in " + std::to_string(delay.count()) + " ms\n");
  hooks.sleep(delay);
}

}  // namespace

std::string run_retry_loop(const RetryPolicy& policy, const RetryLoopHooks& hooks,
                           const RequestNames& names, const std::function<Transfer(int)>& attempt,
                           CallReport& report) {
  for (int number = 1;; ++number) {
    if (hooks.aborted && hooks.aborted()) {
      fail(TransportError(names.endpoint, TransportCause::interrupted, "已中断"), report);
    }
    Transfer transfer = attempt(number);
    const AttemptOutcome& outcome = transfer.outcome;
    report.attempts = number;
    // An answer refused for its size still says what the service did.
    const bool answered =
        outcome.kind != Kind::transport_failure || outcome.cause == TransportCause::too_large;
    report.status = answered ? transfer.answer.status : 0;
    // The last attempt counts as every other: its answer may be a failing
    // gateway's, its silence may hide a change.
    if (outcome.may_have_reached) {
      report.may_have_reached = true;
      debug(hooks, "* the service may have acted on this attempt\n");
    }
    if (outcome.kind == Kind::success) return std::move(transfer.answer.body);
    if (outcome.retryable && number < policy.max_attempts) {
      prepare_retry(policy, hooks, number, transfer);
      continue;
    }
    if (outcome.kind == Kind::transport_failure) {
      fail(TransportError(names.endpoint, outcome.cause, std::move(transfer.detail)), report);
    }
    fail(ApiException(names.action, static_cast<int>(transfer.answer.status),
                      std::move(transfer.answer.body)),
         report);
  }
}

}  // namespace zelmorasdkcore
