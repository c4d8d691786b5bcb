// The credentials file: profiles of the key pair and the region, one INI
// section each, chosen by --profile or ZELMORA_PROFILE.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/terminal_text.h"

namespace dorv {

// A file that cannot be used, or a profile it lacks: a usage error, said in
// one line that names the file.
class CredentialsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one profile sets; nullopt for what it leaves to the default.
struct Profile {
  Profile() = default;
  Profile(const Profile&) = default;
  Profile(Profile&&) = default;
  Profile& operator=(const Profile&) = default;
  Profile& operator=(Profile&&) = default;
  // Every copy of the secret key is wiped once it has served.
  ~Profile();

  std::optional<std::string> access_key_id;
  std::optional<std::string> secret_access_key;
  std::optional<std::string> region;
};

using Profiles = std::map<std::string, Profile, std::less<>>;

// Reads the text of a credentials file:
//   [name]          a profile; each name once
//   key = value     access_key_id, secret_access_key or region, each once
//                   per profile; the value is the rest of the line, '=', ';'
//                   and '#' included, less the blanks around it
//   # or ; first    a comment; a blank line is nothing
// Blanks around every line are left out, and so are a '\r' before its end
// and the UTF-8 byte order mark at the start.
// Throws CredentialsFileError "line N: ..." for anything else; the text of
// the line is not shown, as it may be the secret key.
Profiles parse_profiles(std::string_view text);

// Which profile of which file a run asks for.
struct ProfileRequest {
  std::string file;  // "": no file (neither the variable nor HOME is set)
  bool file_named;   // by ZELMORA_SHARED_CREDENTIALS_FILE
  std::string profile;
  bool profile_named;  // by --profile or ZELMORA_PROFILE, else "default"
};

// The request of a run: profile_option is --profile's value, "" when it is
// not given; the file is ZELMORA_SHARED_CREDENTIALS_FILE's, else
// $HOME/.zelmora/credentials.
ProfileRequest profile_request(const EnvironmentValues& environment,
                               const std::string& profile_option);

// The profile asked for; nullopt when neither the file nor the profile was
// named and the file or the profile is not there. The file is opened once
// and refused, with CredentialsFileError, when group or others have any
// access to it (it holds the secret key), when it is no regular file, or when
// it does not parse; so is a file or profile named that is not there.
std::optional<Profile> read_profile(const ProfileRequest& request);

}  // namespace dorv
