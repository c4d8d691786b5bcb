/*
 * Turns a request description into a signature and the Authorization value that carries it. The
 * headers and query are first brought into one fixed spelling and order, so that both ends can
 * build the same text from the same request. The hash of that text goes into a second text with
 * the time and the scope, and a key derived step by step from the scope's parts signs it. The
 * hashing helpers throw when OpenSSL fails, so no partial result is returned. Nothing mutable is
 * shared between calls.
 */
#include "zelmorasdkcore/signer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

#include "zelmorasdkcore/redaction.h"

namespace zelmorasdkcore {
namespace {

using Digest = std::array<unsigned char, 32>;

// Two digits per byte, high half first, so a leading zero is kept: 0x0f gives "0f".
std::string to_hex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 0xF];
  }
  return hex;
}

// Returns the 32 raw bytes, not hex, because the key derivation feeds them straight into the next
// call as its key.
Digest hmac_sha256(const std::string& key, const std::string& data) {
  Digest mac;
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac.data(),
           &length) == nullptr ||
      length != mac.size()) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return mac;
}

// Key material lives in std::string so it can feed the next HMAC; it is wiped
// as soon as it has served.
struct SecretText {
  std::string text;
  // Made in place: a string grown or moved would leave copies behind.
  SecretText(const std::string& prefix, const std::string& key) {
    text.reserve(prefix.size() + key.size());
    text.append(prefix).append(key);
  }
  // The digest, a step's key, is wiped once copied.
  explicit SecretText(Digest&& d) : text(reinterpret_cast<const char*>(d.data()), d.size()) {
    // A plain memset on a buffer about to die may be optimised away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(d.data(), d.size());
  }
  // Deleting the copies also keeps the implicit moves from being declared, so the text stays in
  // one place.
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  // Runs on unwinding too, so the keys already derived are wiped when a later step throws.
  ~SecretText() { wipe(text); }
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Outer white space trimmed, inner runs folded to one space.
std::string canonical_header_value(const std::string& value) {
  std::string out;
  bool pending_space = false;
  for (char c : value) {
    if (is_space(c)) {
      // A run of spaces is only noted here and written before the next visible character, so
      // leading and trailing runs vanish: " a \t b " gives "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += c;
  }
  return out;
}

// Maps A to Z only, so the result does not depend on the process locale.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

std::string canonical_query(const std::vector<std::pair<std::string, std::string>>& query) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(query.size());
  for (const auto& [name, value] : query)
    encoded.emplace_back(percent_encode(name), percent_encode(value));
  // Sorting must follow encoding, which can change the order: "a:" becomes "a%3A" and then sorts
  // before "a-", though ':' comes after '-'. Equal names are ordered by value.
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) {
    // The '=' is written even for an empty value, so a bare name "x" gives "x=".
    if (!out.empty()) out += '&';
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

}  // namespace

SigningInput::~SigningInput() { wipe(sk); }

const SigningNames& zelmora_names() {
  static const SigningNames names{"ZELMORA4-HMAC-SHA256", "ZELMORA4", "X-Zelmora-Date",
                                  "zelmora4_request"};
  return names;
}

std::string sha256_hex(const std::string& data) {
  Digest digest;
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("SHA-256 failed");
  }
  return to_hex(digest.data(), digest.size());
}

// '/' is encoded as well, so a whole path passed in loses its separators: "a b/c" gives
// "a%20b%2Fc".
std::string percent_encode(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char byte : text) {
    // Where char is signed, a byte above 0x7F would be negative and index outside kDigits.
    const auto c = static_cast<unsigned char>(byte);
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0xF];
    }
  }
  return out;
}

Signature sign(const SigningInput& input, const SigningNames& names) {
  // substr would accept a shorter text and quietly put a cut-off date into the scope and the key.
  // Only the length is checked here, not the form.
  if (input.date_time.size() < 8) throw std::invalid_argument("signing date is too short");

  // std::map sorts by lower-case name; repeated names keep their order.
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : input.headers) {
    // try_emplace leaves an existing entry alone, so a repeated name is joined to it by a comma:
    // "X-A: 1" and "x-a: 2" give "x-a:1,2".
    auto [it, inserted] = headers.try_emplace(lower(name), canonical_header_value(value));
    if (!inserted) it->second += ',' + canonical_header_value(value);
  }

  Signature result;
  std::string canonical_headers;
  for (const auto& [name, value] : headers) {
    canonical_headers.append(name).append(1, ':').append(value).append(1, '\n');
    if (!result.signed_headers.empty()) result.signed_headers += ';';
    result.signed_headers += name;
  }

  // Each header line already ends in a newline, so the one added after them makes an empty line
  // before the signed names. The URI goes in as given, so the caller must have encoded it.
  result.canonical_request = input.method + '\n' + input.canonical_uri + '\n' +
                             canonical_query(input.query) + '\n' + canonical_headers + '\n' +
                             result.signed_headers + '\n' + input.payload_hash;

  const std::string date = input.date_time.substr(0, 8);
  const std::string scope =
      date + '/' + input.region + '/' + input.service + '/' + names.scope_terminator;
  result.string_to_sign = names.algorithm + '\n' + input.date_time + '\n' + scope + '\n' +
                          sha256_hex(result.canonical_request);

  // Each digest keys the next HMAC. The date, region, service and terminator must be the same
  // values, in the same order, as in scope, or the key will not belong to the scope the header
  // names.
  SecretText k_secret(names.key_prefix, input.sk);
  SecretText k_date(hmac_sha256(k_secret.text, date));
  SecretText k_region(hmac_sha256(k_date.text, input.region));
  SecretText k_service(hmac_sha256(k_region.text, input.service));
  SecretText k_signing(hmac_sha256(k_service.text, names.scope_terminator));
  const Digest signature = hmac_sha256(k_signing.text, result.string_to_sign);
  result.signature = to_hex(signature.data(), signature.size());

  result.authorization = names.algorithm + " Credential=" + input.ak + '/' + scope +
                         ", SignedHeaders=" + result.signed_headers +
                         ", Signature=" + result.signature;
  return result;
}

}  // namespace zelmorasdkcore
