// The baseline wait as lines for a log (--progress plain): each stamped with
// the UTC time and naming the service, without carriage returns or escape
// sequences, so that a CI log reads them as they come.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "api/console.h"
#include "api/dorv_api.h"

namespace dorv {

class PlainProgress {
 public:
  // Writes on out (nothing when null) as console writes its lines; a
  // heartbeat line once every heartbeat while the wait goes on.
  PlainProgress(std::ostream* out, const Console& console, std::string service_id,
                std::chrono::milliseconds heartbeat);
  PlainProgress(const PlainProgress&) = delete;
  PlainProgress& operator=(const PlainProgress&) = delete;

  // Hooks for DORVApi's baseline wait; valid while this object lives.
  PollObserver observer();

 private:
  void started(const std::string& image_id);
  void answered(const std::string& ref_value);
  void still_waiting();  // after a query that left the wait going, and on every tick
  void ended();
  void line(const std::string& text) const;
  std::string waited_and_queries() const;

  std::ostream* const out_;
  const Console& console_;
  const std::string service_;
  const std::chrono::milliseconds heartbeat_;
  std::chrono::steady_clock::time_point began_;
  std::chrono::steady_clock::time_point last_heartbeat_;
  int queries_ = 0;
  std::string last_value_;
};

}  // namespace dorv
