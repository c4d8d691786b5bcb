// The baseline wait as lines for a log (--progress plain): each stamped with
// the UTC time and naming the service, without carriage returns or escape
// sequences, so that a CI log reads them as they come.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "api/dorv_api.h"
#include "console/console.h"

namespace dorv {

// How often the plain lines say that the wait goes on.
inline constexpr std::chrono::seconds kHeartbeat{30};

class PlainProgress : public WaitObserver {
 public:
  // Writes on out as console writes its lines; a heartbeat line once every
  // heartbeat while the wait goes on.
  PlainProgress(std::ostream& out, Console console, const std::string& service_id,
                std::chrono::milliseconds heartbeat = kHeartbeat);
  PlainProgress(const PlainProgress&) = delete;
  PlainProgress& operator=(const PlainProgress&) = delete;

  void started(const std::string& image_id) override;
  void answered(const std::string& ref_value) override;
  void retrying(int queries, std::chrono::seconds waited) override;
  // A slow query does not hold the heartbeat back.
  void waiting() override;
  void ended() override;
  // A line for every retry.
  void request_retried(const zelmorasdkcore::RetryNotice& notice) override;
  // A line for every change the service made.
  void change_made(const std::string& made) override;

 private:
  void line(const std::string& text) const;
  std::string waited_and_queries() const;

  std::ostream& out_;
  const Console console_;
  const std::string service_;
  const std::chrono::milliseconds heartbeat_;
  std::chrono::steady_clock::time_point began_;
  std::chrono::steady_clock::time_point last_heartbeat_;
  int queries_ = 0;
  std::string last_value_;
};

}  // namespace dorv
