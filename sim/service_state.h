// The simulator's state in memory: the services' configurations and the
// registered image baselines, with one operation per action of the API.
#pragma once

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "json/value.h"

namespace dorv_sim {

// A request the service refuses: the HTTP status and the Code and Message of
// the error envelope.
struct ApiError : std::runtime_error {
  ApiError(int http_status, std::string error_code, const std::string& message)
      : std::runtime_error(message), status(http_status), code(std::move(error_code)) {}
  int status;
  std::string code;
};

struct StateOptions {
  // How many baseline queries of an image read "status=processing" before the
  // value is ready.
  int processing_queries = 1;
  // Images whose URL contains this text (when it is not empty) read
  // "status=failed" once processed, for trying the failure road.
  std::string fail_image;
  // Images whose URL contains this text (when it is not empty) count as
  // registered by someone else: every registration is answered 409 and a
  // deletion succeeds without freeing them, for trying the road on which the
  // baseline is skipped.
  std::string conflict_image;
};

// Safe to call from several threads. Each operation takes the request's body
// (the query, for the one GET) and returns the Result of the answer, or throws
// ApiError.
class ServiceState {
 public:
  // services: ServiceId → configuration (an object), kept in this order.
  ServiceState(json::Object services, StateOptions options);

  json::Value list_wyl_service(const json::Object& body);
  json::Value get_wyl_service(const json::Object& body);
  // Replaces the seven members the update body carries beside ServiceId and
  // keeps the others (Status, CreateTime, ...).
  json::Value update_wyl_service_config(const json::Object& body);

  json::Value add_tov_my_baseline(const json::Object& body);
  json::Value get_tov_my_baseline(const json::Object& query);  // ImageId from the query
  json::Value delete_tov_my_baseline(const json::Object& body);

  json::Object services() const;  // a copy, in the shape the constructor takes

 private:
  struct Baseline {
    std::string image_id;
    int queries = 0;
  };

  json::Object& service_of(const json::Object& body);       // by its ServiceId
  bool held_elsewhere(const std::string& image_url) const;  // as conflict_image says

  mutable std::mutex mutex_;
  StateOptions options_;
  json::Object services_;
  std::map<std::string, Baseline> baselines_;      // by ImageUrl
  std::map<std::string, std::string> image_urls_;  // ImageId → ImageUrl
  long next_image_number_ = 1;
};

}  // namespace dorv_sim
