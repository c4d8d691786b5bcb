// What one attempt of a request came to: the one value the retry loop decides on.
#pragma once

#include "zelmorasdkcore/errors.h"

namespace zelmorasdkcore {

struct AttemptOutcome {
  enum class Kind {
    success,            // a whole answer with a status from 200 to 299
    error_answer,       // a whole answer with any other status
    transport_failure,  // no whole answer
  };
  Kind kind = Kind::transport_failure;
  // Another attempt can cure it; which results and statuses those are is
  // decided in classify_attempt (transport) alone.
  bool retryable = false;
  // The service may have acted on it, also when its answer says otherwise;
  // classify_attempt decides this too.
  bool may_have_reached = false;
  TransportCause cause = TransportCause::other;  // of a transport failure
  // No whole answer, but its status line stands for the request: a body over
  // the size limit, or a change's 2xx status line with its body cut short.
  bool status_stands = false;
  bool operator==(const AttemptOutcome&) const = default;
};

}  // namespace zelmorasdkcore
