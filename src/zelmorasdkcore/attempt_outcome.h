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
  // Another attempt can cure it: no connection, a time-out, a connection lost
  // before the whole answer, or the status of an overloaded or failing service.
  bool retryable = false;
  // The service may have acted on it: it was sent in full and no whole answer
  // came back, or a failing server or gateway answered (500, 502, 504); 429
  // and 503 say it was turned away.
  bool may_have_reached = false;
  TransportCause cause = TransportCause::other;  // of a transport failure
  bool operator==(const AttemptOutcome&) const = default;
};

}  // namespace zelmorasdkcore
