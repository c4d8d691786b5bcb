// Signs requests with the configured key pair and sends them over HTTPS.
#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"
#include "zelmorasdkcore/configuration.h"
#include "zelmorasdkcore/errors.h"

namespace zelmorasdkcore {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The arguments of call_api after the resource path and the method.
struct CallOptions {
  json::Value body = json::Object{};
  std::vector<std::string> auth_settings;
  Pairs header_params;
  std::map<std::string, std::string> path_params;
  Pairs query_params;
  Pairs post_params;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> collection_formats;
  bool _return_http_data_only = true;
  bool _preload_content = false;
  // Where the request ends as on an interrupt (TransportError, interrupted):
  // a transfer or a pause under way then, and any attempt after it. None
  // when empty.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // The request changes something at the service: an answer whose 2xx status
  // line came but whose body broke off is not sent again, and the call fails
  // with that status in its report, as for a body over the size limit.
  bool changes = false;
};

// What the last call_api came to, whatever it ended with.
struct CallReport {
  int attempts = 0;
  // Of the last attempt's answer, also one whose body passed the size limit
  // or, for a request that changes something, a 2xx whose body broke off; 0
  // when no answer came.
  long status = 0;
  // An attempt, the last one included, may have reached the service (as
  // classify_attempt reads each attempt). A request that changes something
  // may then have made its change although the last attempt's answer says
  // otherwise.
  bool may_have_reached = false;
  std::string content_type;  // of that answer; "" when it had none
};

class ApiClient {
 public:
  ApiClient();  // the default Configuration
  explicit ApiClient(Configuration configuration);
  ApiClient(ApiClient&&) noexcept;
  ApiClient& operator=(ApiClient&&) noexcept;
  ~ApiClient();

  const Configuration& configuration() const;

  // Sends one request (retried as needed) and returns the body of a
  // successful answer, unread. Throws ApiException for any other status,
  // TransportError when no whole answer arrived, ConfigurationError for a
  // resource path, service or region that cannot be used, CallError for
  // arguments the client was not made for.
  std::unique_ptr<std::istream> call_api(const std::string& resource_path,
                                         const std::string& method, CallOptions options);
  // Of the last call_api; the exceptions it throws carry the same flag.
  const CallReport& last_call() const;
  // Pauses as between attempts: the configured sleep, else a real sleep
  // that the abort check ends early, telling on_tick as it goes, so that a
  // caller's own pause between requests ends with the request after it,
  // which then stops at once.
  void pause(std::chrono::milliseconds delay) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelmorasdkcore
