// The environment variables the tool reads, each named once, and which of
// them hold text that is decoded from the locale's character set into UTF-8
// like the arguments. Terminal and locale variables (TERM, LC_ALL, ...) and
// libcurl's proxy variables are the system's, read where they are used.
#pragma once

#include "zelmorasdkcore/configuration.h"
#include "zelmorasdkcore/endpoint.h"
#include "zelmorasdkcore/retry_policy.h"

namespace dorv {

// Each stands in for its option when that is not given; an empty one counts
// as unset.
inline constexpr char kAccessKeyVariable[] = "ZELMORA_ACCESS_KEY_ID";      // --ak
inline constexpr char kSecretKeyVariable[] = "ZELMORA_SECRET_ACCESS_KEY";  // --sk
inline constexpr char kRegionVariable[] = "ZELMORA_REGION";                // --region
// The profile of the credentials file (--profile), and that file instead of
// ~/.zelmora/credentials.
inline constexpr char kProfileVariable[] = "ZELMORA_PROFILE";
inline constexpr char kCredentialsFileVariable[] = "ZELMORA_SHARED_CREDENTIALS_FILE";
// The service in every request's host name, path and signing scope.
inline constexpr char kServiceVariable[] = "DORV_SERVICE";

// The region and the service when neither an option nor a variable gives one;
// the simulator takes them too, to answer as the cloud's own would.
inline constexpr char kDefaultRegion[] = "cn-beijing";
inline constexpr char kDefaultService[] = "dorv";

struct EnvironmentVariable {
  const char* name;
  bool decoded;  // from the locale's character set, as the arguments are
};

inline constexpr EnvironmentVariable kEnvironment[] = {
    {.name = kAccessKeyVariable, .decoded = true},
    {.name = kSecretKeyVariable, .decoded = true},
    {.name = kRegionVariable, .decoded = true},
    {.name = kProfileVariable, .decoded = true},
    // A file name, as ZELMORA_CA_BUNDLE's below.
    {.name = kCredentialsFileVariable, .decoded = false},
    {.name = kServiceVariable, .decoded = true},
    // Where requests go instead of the region's endpoint.
    {.name = zelmorasdkcore::kEndpointVariable, .decoded = true},
    // The attempts each request gets.
    {.name = zelmorasdkcore::kMaxAttemptsVariable, .decoded = true},
    // The certificates to trust instead of the system's store. A file name is
    // bytes the file system holds, in no character set: decoding could change
    // it into a name of no file, or of another one.
    {.name = zelmorasdkcore::kCaBundleVariable, .decoded = false},
};

}  // namespace dorv
