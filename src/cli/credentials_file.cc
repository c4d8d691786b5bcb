/*
 * Settles which credentials file and profile a run uses, then opens, checks and parses that file.
 * profile_request makes the choice and records whether each half was named; read_profile uses
 * those flags to tell a quiet absence from an error. It checks type and mode on the open
 * descriptor, loads the whole text and passes it to parse_profiles, which feeds a ProfileReader
 * line by line. A refused line carries its number, and read_profile puts the file's name in front.
 * The loaded text is wiped whether it parses or a line is refused.
 */
#include "cli/credentials_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/console.h"
#include "environment/environment.h"
#include "text/escape.h"
#include "zelmorasdkcore/redaction.h"

namespace dorv {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr char kDefaultProfile[] = "default";
constexpr char kFileUnderHome[] = "/.zelmora/credentials";
// Far beyond any file of key pairs: a larger one is no credentials file.
constexpr std::size_t kMostBytes = std::size_t{1} << 20;

// The result is a view into the same text, empty when there are only blanks. For "  a b " the
// first kept index is 2 and the last 4, so 4 - 2 + 1 = 3 characters remain: "a b".
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Knows the line but not the file; read_profile catches it by its base class and adds the file's
// name.
class LineError : public CredentialsFileError {
 public:
  LineError(std::size_t line, const std::string& what)
      : CredentialsFileError("line " + std::to_string(line) + ": " + what) {}
};

// Points into the given profile, so the caller can both see whether the key was set and set it.
// The match is exact, case included; an unknown key gives nullptr.
std::optional<std::string>* setting_of(Profile& profile, std::string_view key) {
  if (key == "access_key_id") return &profile.access_key_id;
  if (key == "secret_access_key") return &profile.secret_access_key;
  if (key == "region") return &profile.region;
  return nullptr;
}

// The refusal of the file, shown escaped, for the reason given.
CredentialsFileError refused(const std::string& shown, std::string_view reason) {
  std::string what = "The credentials file ";
  what.append(shown).append(" ").append(reason);
  return CredentialsFileError(what);
}

// The file as one text; the bytes are wiped by the caller, and here when
// the reading fails.
std::string contents_of(int descriptor, const std::string& shown) {
  std::string text;
  // At the most it may hold, so that growing leaves no copy behind.
  text.reserve(kMostBytes);
  std::array<char, 4096> chunk{};
  std::string failure;
  for (;;) {
    const ssize_t got = ::read(descriptor, chunk.data(), chunk.size());
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = std::string("cannot be read: ") + std::strerror(errno);
    if (got <= 0) break;
    // Tested before the append, so the text never outgrows its reservation. Exactly 1048576 bytes
    // are accepted, one more is refused.
    if (text.size() + static_cast<std::size_t>(got) > kMostBytes) {
      failure = "is larger than 1 MiB, too large for a file of profiles";
      break;
    }
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  // The chunk still holds bytes of the file. A plain memset on a buffer no longer used could be
  // optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(chunk.data(), chunk.size());
  if (failure.empty()) return text;
  zelmorasdkcore::wipe(text);
  throw refused(shown, failure);
}

// Closes the descriptor however the reading ends.
class OpenFile {
 public:
  // Takes over the descriptor. Copying is deleted because two owners would close the same number
  // twice.
  explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { ::close(descriptor_); }

 private:
  int descriptor_;
};

// The mask drops the file type bits, so a regular file's 0100644 becomes "0644".
std::string mode_text(mode_t mode) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%04o", static_cast<unsigned>(mode & 07777));
  return text.data();
}

}  // namespace

// Each copy holds a string of its own and wipes it at its own end, so the profiles in a map are
// wiped when the map goes.
Profile::~Profile() {
  if (secret_access_key) zelmorasdkcore::wipe(*secret_access_key);
}

namespace {

// The profiles of a text, read one line at a time.
class ProfileReader {
 public:
  // A line of the text, without its line break and the blanks around it.
  void read(std::string_view line) {
    ++number_;
    if (line.empty() || line.starts_with('#') || line.starts_with(';')) return;
    if (line.starts_with('[')) {
      read_profile_name(line);
    } else {
      read_setting(line);
    }
  }

  // Gives the map away, hence callable only on a reader that is being given up.
  Profiles profiles() && { return std::move(profiles_); }

 private:
  void read_profile_name(std::string_view line) {
    if (!line.ends_with(']')) throw LineError(number_, "a profile's name ends with ]");
    // The checks for '[' and ']' mean at least two characters, so size() - 2 cannot wrap. "[ ci ]"
    // gives " ci ", then "ci".
    name_ = std::string(trimmed(line.substr(1, line.size() - 2)));
    if (name_.empty()) throw LineError(number_, "a profile without a name");
    const auto [at, added] = profiles_.try_emplace(name_);
    if (!added) throw LineError(number_, "[" + escape_control(name_) + "] given twice");
    // Map nodes stay where they are when others are inserted, so this pointer holds until the next
    // section replaces it.
    profile_ = &at->second;
  }

  void read_setting(std::string_view line) {
    // Only the first '=' splits the line: "secret_access_key=a=b" has the value "a=b".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      throw LineError(number_, "neither [profile] nor key = value");
    }
    const std::string_view key = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    // Must come before setting_of, which is given *profile_.
    if (profile_ == nullptr) throw LineError(number_, "a key before the first [profile]");
    std::optional<std::string>* setting = setting_of(*profile_, key);
    if (setting == nullptr) {
      throw LineError(number_, "unknown key " + escape_control(key) + " in [" +
                                   escape_control(name_) +
                                   "] (the keys are access_key_id, secret_access_key and region)");
    }
    // From here on the key is one of the three known names and can be shown unescaped. The value
    // stays out of every message.
    if (value.empty()) throw LineError(number_, std::string(key) + " without a value");
    if (*setting) {
      throw LineError(number_,
                      std::string(key) + " given twice in [" + escape_control(name_) + "]");
    }
    *setting = std::string(value);
  }

  Profiles profiles_;
  Profile* profile_ = nullptr;  // the one the lines read belong to
  std::string name_;
  std::size_t number_ = 0;  // of the line read last, from 1
};

}  // namespace

Profiles parse_profiles(std::string_view text) {
  ProfileReader reader;
  // The mark some editors put before UTF-8 text.
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  while (!text.empty()) {
    // Without a final '\n', end is npos: substr takes all that is left and the text becomes empty,
    // which ends the loop.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Has to precede trimmed, since '\r' is not among kBlanks and would shield the blanks before
    // it.
    if (line.ends_with('\r')) line.remove_suffix(1);
    reader.read(trimmed(line));
  }
  return std::move(reader).profiles();
}

ProfileRequest profile_request(const EnvironmentValues& environment,
                               const std::string& profile_option) {
  // Both flags start true and are withdrawn below when a fallback is used. An empty variable
  // counts as not set.
  ProfileRequest request{.file = value_of(environment, kCredentialsFileVariable),
                         .file_named = true,
                         .profile = profile_option,
                         .profile_named = true};
  if (request.file.empty()) {
    request.file_named = false;
    // The user's home is the system's to say, as for every other program.
    const char* home = std::getenv("HOME");
    // With HOME "/home/u" this gives "/home/u/.zelmora/credentials". An unset or empty HOME leaves
    // the file empty, which read_profile handles.
    if (home != nullptr && *home != '\0') request.file = home + std::string(kFileUnderHome);
  }
  // The option wins over the variable, and either one leaves profile_named true.
  if (request.profile.empty()) request.profile = value_of(environment, kProfileVariable);
  if (request.profile.empty()) {
    request.profile = kDefaultProfile;
    request.profile_named = false;
  }
  return request;
}

std::optional<Profile> read_profile(const ProfileRequest& request) {
  // Naming either half makes a missing file an error.
  const bool named = request.file_named || request.profile_named;
  if (request.file.empty()) {
    if (!named) return std::nullopt;
    throw CredentialsFileError("The profile " + escape_control(request.profile) +
                               " needs a credentials file: HOME is not set (or set " +
                               kCredentialsFileVariable + ")");
  }
  const std::string shown = escape_control(request.file);
  // Not blocking: a FIFO put in its place must not hold the run up.
  const int descriptor = ::open(request.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    // Only a file that does not exist is passed over quietly; one that exists but denies access is
    // refused even when nothing was named.
    if (errno == ENOENT && !named) return std::nullopt;
    throw refused(shown, std::string("cannot be opened: ") + std::strerror(errno));
  }
  const OpenFile file(descriptor);
  // The descriptor read is the one checked: no other file can be put in
  // its place between the check and the reading.
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    throw refused(shown, std::string("cannot be read: ") + std::strerror(errno));
  }
  // A directory can be opened for reading too, and is stopped here along with FIFOs and devices.
  if (!S_ISREG(status.st_mode)) {
    throw refused(shown, "is not a regular file");
  }
  // 077 covers every permission bit of group and others: 0640 & 077 leaves 040 and is refused,
  // while 0600 and 0400 leave 0.
  if ((status.st_mode & 077) != 0) {
    throw refused(shown, "holds a secret key and others have access to it (mode " +
                             mode_text(status.st_mode) + "): run chmod 600 " +
                             escape_control(text::shell_word(request.file)));
  }
  std::string text = contents_of(descriptor, shown);
  std::optional<Profiles> profiles;
  try {
    profiles = parse_profiles(text);
  } catch (const CredentialsFileError& error) {
    // The error owns its message, so wiping the text first does not affect what is added below.
    zelmorasdkcore::wipe(text);
    throw CredentialsFileError("The credentials file " + shown + ", " + error.what());
  }
  zelmorasdkcore::wipe(text);
  const auto found = profiles->find(request.profile);
  if (found != profiles->end()) return found->second;
  // Only profile_named counts here: a named file without [default] still gives nullopt.
  if (!request.profile_named) return std::nullopt;
  std::string names;
  // The map is ordered by name, so the list is sorted, as in "ci, default".
  for (const auto& [name, profile] : *profiles) {
    names += (names.empty() ? "" : ", ") + escape_control(name);
  }
  throw CredentialsFileError("The profile " + escape_control(request.profile) +
                             " is not in the credentials file " + shown +
                             (names.empty() ? " (it holds none)" : " (it holds " + names + ")"));
}

}  // namespace dorv
