// Signature Version 4, with the cloud's names as parameters so that the
// published vectors can be checked under their own names.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zelmorasdkcore {

struct SigningNames {
  std::string algorithm;         // "ZELMORA4-HMAC-SHA256"
  std::string key_prefix;        // "ZELMORA4"
  std::string date_header;       // "X-Zelmora-Date"
  std::string scope_terminator;  // "zelmora4_request"
};

const SigningNames& zelmora_names();

// Its sk is wiped when it goes.
struct SigningInput {
  SigningInput() = default;
  SigningInput(const SigningInput&) = default;
  SigningInput(SigningInput&&) = default;
  SigningInput& operator=(const SigningInput&) = default;
  SigningInput& operator=(SigningInput&&) = default;
  ~SigningInput();

  std::string method;
  std::string canonical_uri = "/";
  std::vector<std::pair<std::string, std::string>> query;    // decoded names and values
  std::vector<std::pair<std::string, std::string>> headers;  // the headers to sign, as sent
  std::string payload_hash;                                  // lower-case hex SHA-256
  std::string date_time;                                     // YYYYMMDD'T'HHMMSS'Z'
  std::string region;
  std::string service;
  std::string ak;
  std::string sk;
};

struct Signature {
  std::string canonical_request;
  std::string string_to_sign;
  std::string signed_headers;
  std::string signature;      // lower-case hex
  std::string authorization;  // the whole Authorization header value
};

Signature sign(const SigningInput& input, const SigningNames& names = zelmora_names());

std::string sha256_hex(const std::string& data);
// RFC 3986: unreserved bytes as they are, every other byte %XX (upper case).
std::string percent_encode(const std::string& text);

}  // namespace zelmorasdkcore
