#include "zelmorasdkcore/retry_loop.h"

#include <optional>

namespace zelmorasdkcore {
namespace {

using Kind = AttemptOutcome::Kind;

[[noreturn]] void fail(auto error, const CallReport& report) {
  error.earlier_attempt_may_have_reached = report.earlier_attempt_may_have_reached;
  throw error;
}

void debug(const RetryLoopHooks& hooks, const std::string& lines) {
  if (hooks.debug) hooks.debug(lines);
}

// Notes what the failed attempt means for the request, then pauses before the
// attempt after it.
void prepare_retry(const RetryPolicy& policy, const RetryLoopHooks& hooks, int failed,
                   const Transfer& transfer, CallReport& report) {
  const std::optional<std::chrono::seconds> retry_after =
      transfer.outcome.kind == Kind::transport_failure
          ? std::nullopt
          : parse_retry_after(transfer.answer.header("Retry-After"));
  const auto delay = retry_delay(policy.backoff, failed, retry_after, hooks.jitter());
  // Only an attempt that another follows counts: the last one's own answer is the outcome.
  if (transfer.outcome.may_have_reached) {
    report.earlier_attempt_may_have_reached = true;
    debug(hooks, "* the service may have acted on this attempt\n");
  }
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
    report.status = outcome.kind == Kind::transport_failure ? 0 : transfer.answer.status;
    if (outcome.kind == Kind::success) return std::move(transfer.answer.body);
    if (outcome.retryable && number < policy.max_attempts) {
      prepare_retry(policy, hooks, number, transfer, report);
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
