/*
 * Checks a recorded request's Authorization header in two independent steps. verify_scope compares
 * the request's date with the given clock and its region and service with the given scope;
 * verify_signature checks the form of what was signed, then signs the request again with the SDK's
 * own signer and compares. Both parse the header through parse_authorization and stop at the first
 * mismatch, which fail() writes to why, so the order of the checks decides which reason is
 * reported.
 */
#include "sim/server/verify.h"

#include <openssl/crypto.h>

#include <cctype>
#include <ctime>
#include <string_view>
#include <vector>

#include "zelmorasdkcore/signer.h"

namespace sim_server {
namespace {

// The headers every request signs, sorted and joined as in the Authorization header.
constexpr std::string_view kSignedHeaders =
    "content-type;host;x-zelmora-content-sha256;x-zelmora-date";
// Header names are written in lower case here because record_request stores them so.
constexpr const char* kDateHeader = "x-zelmora-date";
constexpr const char* kPayloadHashHeader = "x-zelmora-content-sha256";

// The parts of one Authorization header. They are copies, so they stay valid after the parsed text
// is gone.
struct Credential {
  std::string algorithm;
  std::string ak;
  std::string date;
  std::string region;
  std::string service;
  std::string terminator;
  std::string signed_headers;
  std::string signature;
};

// Returns false so that a check can report and leave in one statement; why may be null when no
// reason is wanted.
bool fail(std::string* why, std::string reason) {
  if (why != nullptr) *why = std::move(reason);
  return false;
}

// Keeps empty parts: "a,,b" gives three and an empty text gives one. The parts are views, so the
// text must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The value of a header that must be sent once; "" when it is absent or repeated.
std::string single_header(const RecordedRequest& request, const char* name) {
  // Signing relies on one unambiguous value, so a repeated header is treated like an absent one.
  return request.headers.count(name) == 1 ? request.header(name) : "";
}

// "ALG Credential=AK/date/region/service/terminator, SignedHeaders=a;b, Signature=hex"
bool parse_authorization(std::string_view value, Credential& credential, std::string* why) {
  size_t space = value.find(' ');
  if (space == std::string_view::npos) return fail(why, "Authorization has no parameters");
  credential.algorithm = value.substr(0, space);
  bool have_credential = false;
  bool have_signed_headers = false;
  bool have_signature = false;
  // A trailing comma leaves an empty parameter, which ends in the unexpected-parameter branch
  // below.
  for (std::string_view parameter : split(value.substr(space + 1), ',')) {
    parameter = trim(parameter);
    size_t equals = parameter.find('=');
    std::string_view name = parameter.substr(0, equals);
    std::string_view text = equals == std::string_view::npos ? "" : parameter.substr(equals + 1);
    // The flags make a second parameter of the same name fall through to the last branch and fail,
    // instead of replacing the first. The three may come in any order.
    if (name == "Credential" && !have_credential) {
      std::vector<std::string_view> scope = split(text, '/');
      if (scope.size() != 5)
        return fail(why, "Credential is not AK/date/region/service/terminator");
      credential.ak = scope[0];
      credential.date = scope[1];
      credential.region = scope[2];
      credential.service = scope[3];
      credential.terminator = scope[4];
      have_credential = true;
    } else if (name == "SignedHeaders" && !have_signed_headers) {
      credential.signed_headers = text;
      have_signed_headers = true;
    } else if (name == "Signature" && !have_signature) {
      credential.signature = text;
      have_signature = true;
    } else {
      return fail(why, "unexpected Authorization parameter '" + std::string(parameter) + "'");
    }
  }
  if (!have_credential || !have_signed_headers || !have_signature) {
    return fail(why, "Authorization lacks Credential, SignedHeaders or Signature");
  }
  return true;
}

// YYYYMMDD'T'HHMMSS'Z'
bool is_date_time(std::string_view text) {
  // Eight date digits, 'T' at index 8, six time digits and 'Z' at index 15 make 16 characters.
  // time_of relies on this, as stoi throws when it finds no number.
  if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z') return false;
  for (size_t i = 0; i < 15; ++i) {
    if (i != 8 && !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// The time of a valid YYYYMMDD'T'HHMMSS'Z'.
std::chrono::system_clock::time_point time_of(std::string_view date_time) {
  auto number = [&](size_t at, size_t length) {
    return std::stoi(std::string(date_time.substr(at, length)));
  };
  std::tm parts{};
  // tm counts years from 1900 and months from 0, so 20241224 becomes 124, 11 and 24.
  parts.tm_year = number(0, 4) - 1900;
  parts.tm_mon = number(4, 2) - 1;
  parts.tm_mday = number(6, 2);
  parts.tm_hour = number(9, 2);
  parts.tm_min = number(11, 2);
  parts.tm_sec = number(13, 2);
  // timegm reads the fields as UTC, as the trailing 'Z' says; mktime would shift them by the
  // machine's time zone.
  return std::chrono::system_clock::from_time_t(::timegm(&parts));
}

std::string date_time_of(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

}  // namespace

bool verify_scope(const RecordedRequest& request, const ServiceScope& scope,
                  std::chrono::system_clock::time_point now, std::string* why) {
  Credential credential;
  // The header's text is a temporary that lasts only for this statement, which is enough because
  // Credential holds copies.
  if (!parse_authorization(single_header(request, "authorization"), credential, why)) return false;
  const std::string date_time = single_header(request, kDateHeader);
  if (!is_date_time(date_time)) return fail(why, "X-Zelmora-Date is not one YYYYMMDDTHHMMSSZ");
  const auto skew = time_of(date_time) - now;
  // The skew is positive for a request dated ahead of now and negative for one dated behind, so
  // both signs are tested. A skew of exactly the limit passes.
  if (skew > kClockSkewLimit || -skew > kClockSkewLimit) {
    return fail(why, "the request is dated " + date_time + ", more than " +
                         std::to_string(kClockSkewLimit.count()) +
                         " minutes from the service's clock (" + date_time_of(now) + ")");
  }
  if (credential.region != scope.region) {
    return fail(why, "the credential scope names the region '" + credential.region +
                         "'; this service is in '" + scope.region + "'");
  }
  if (credential.service != scope.service) {
    return fail(why, "the credential scope names the service '" + credential.service +
                         "'; this service is '" + scope.service + "'");
  }
  return true;
}

// Needs no clock and no ServiceScope: whether the date is recent and the scope is this service's
// is left to verify_scope.
bool verify_signature(const RecordedRequest& request, const std::string& ak, const std::string& sk,
                      std::string* why) {
  const zelmorasdkcore::SigningNames& names = zelmorasdkcore::zelmora_names();
  const std::string authorization = single_header(request, "authorization");
  if (authorization.empty()) return fail(why, "not exactly one Authorization header");
  Credential credential;
  if (!parse_authorization(authorization, credential, why)) return false;
  if (credential.algorithm != names.algorithm) {
    return fail(why, "algorithm is '" + credential.algorithm + "', not " + names.algorithm);
  }
  if (credential.ak != ak) return fail(why, "unknown access key '" + credential.ak + "'");
  if (credential.terminator != names.scope_terminator) {
    return fail(why, "scope ends in '" + credential.terminator + "'");
  }
  // The whole list is compared as one string, so another order or an additional header is refused
  // too.
  if (credential.signed_headers != kSignedHeaders) {
    return fail(why, "SignedHeaders is '" + credential.signed_headers + "', not " +
                         std::string(kSignedHeaders));
  }
  const std::string date_time = single_header(request, kDateHeader);
  if (!is_date_time(date_time)) return fail(why, "X-Zelmora-Date is not one YYYYMMDDTHHMMSSZ");
  // The date stands in both the scope and the date header; a scope date of 20241224 needs a header
  // starting with 20241224.
  if (credential.date != date_time.substr(0, 8)) {
    return fail(why, "scope date " + credential.date + " is not the date of " + date_time);
  }
  const std::string payload_hash = single_header(request, kPayloadHashHeader);
  // The signature covers only this hash, so comparing it with the body received is what ties the
  // body to the signature.
  if (payload_hash != zelmorasdkcore::sha256_hex(request.body)) {
    return fail(why, "X-Zelmora-Content-Sha256 is not the SHA-256 of the body");
  }
  // Without a '?' find gives npos and the whole target is the path. The input below is given no
  // path, so any other than "/" is refused here.
  const std::string path = request.target.substr(0, request.target.find('?'));
  if (path != "/") return fail(why, "the path is '" + path + "', not /");

  zelmorasdkcore::SigningInput input;
  input.method = request.method;
  input.query = request.query;
  for (std::string_view name : split(kSignedHeaders, ';')) {
    // The date and hash headers are known to be single by now. Content-Type and Host may be
    // repeated, and then each value is added, in the order the multimap holds them.
    auto [first, last] = request.headers.equal_range(std::string(name));
    if (first == last) return fail(why, "signed header " + std::string(name) + " is missing");
    for (auto it = first; it != last; ++it) input.headers.emplace_back(it->first, it->second);
  }
  input.payload_hash = payload_hash;
  input.date_time = date_time;
  // Region and service come from the request's own credential, so a request signed for another
  // region can still match here; verify_scope is what tells them apart.
  input.region = credential.region;
  input.service = credential.service;
  input.ak = ak;
  input.sk = sk;
  const std::string expected = zelmorasdkcore::sign(input, names).signature;
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must be compared
  // first. Its running time does not depend on where the bytes differ.
  if (expected.size() != credential.signature.size() ||
      CRYPTO_memcmp(expected.data(), credential.signature.data(), expected.size()) != 0) {
    return fail(why, "the signature does not match");
  }
  return true;
}

}  // namespace sim_server
