/*
 * Builds the target and the signed headers of a request with the SDK core's signer. Both functions
 * read the same query, so the request must not change between the two calls, or the signature will
 * not fit the target.
 */
#include "fake_service/test_signing.h"

#include "zelmorasdkcore/signer.h"

namespace fake_service {

std::string target_of(const ClientRequest& request) {
  std::string target = "/";
  for (const auto& [name, value] : request.query) {
    // A size of 1 means that only "/" is there, so the first pair gets "?" and later ones "&".
    target += (target.size() == 1 ? "?" : "&") + zelmorasdkcore::percent_encode(name) + "=" +
              zelmorasdkcore::percent_encode(value);
  }
  return target;
}

std::vector<std::pair<std::string, std::string>> signed_headers(const ClientRequest& request) {
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", "application/json"},
      {"X-Zelmora-Date", request.date_time},
      {"X-Zelmora-Content-Sha256", zelmorasdkcore::sha256_hex(request.body)},
  };
  zelmorasdkcore::SigningInput input;
  input.method = request.method;
  input.query = request.query;
  input.headers = headers;
  // Signed but not returned: the HTTP client sends its own Host, which must match.
  input.headers.emplace_back("Host", request.host);
  input.payload_hash = zelmorasdkcore::sha256_hex(request.body);
  input.date_time = request.date_time;
  input.region = request.region;
  input.service = request.service;
  input.ak = request.ak;
  input.sk = request.sk;
  headers.emplace_back("Authorization", zelmorasdkcore::sign(input).authorization);
  return headers;
}

}  // namespace fake_service
