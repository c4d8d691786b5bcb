// One request as the service saw it, read off the wire. Shared by the tests'
// fake service and the local simulator.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim_server {

struct RecordedRequest {
  std::string method;
  std::string target;                                      // path and query as sent
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::multimap<std::string, std::string> headers;         // names in lower case
  std::string body;
  int connection = 0;            // which TCP connection carried it, from 1
  bool signature_valid = false;  // checked against the server's key pair
  std::string signature_error;   // why signature_valid is false
  std::chrono::steady_clock::time_point received;

  std::string action() const;  // the Action query value, "" when absent
  std::string header(const std::string& lower_case_name) const;  // "" when absent
  // The Signature= value of its Authorization header; "" when it has none.
  std::string signature() const;
};

// The request's fields as sent, its header names in any case; the signature is
// not checked here.
RecordedRequest record_request(std::string method, std::string target,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               std::string body, int connection);

// "a=1&b=x%20y" → {a, 1}, {b, x y}. Only %XX is decoded ('+' stays '+', as the
// signature's encoding never writes a space as '+'); a piece without '=' has an
// empty value; empty pieces are skipped.
std::vector<std::pair<std::string, std::string>> decode_query(const std::string& query);

}  // namespace sim_server
