// Signs a request the way a client of the service does, independently of the
// fake's own reading of requests, so that tests can build requests it must accept.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fake_service/fake_service.h"

namespace fake_service {

struct ClientRequest {
  std::string method = "POST";
  std::vector<std::pair<std::string, std::string>> query = {{"Action", "GetWylService"},
                                                            {"Version", "2024-12-24"}};
  std::string host;  // as sent in the Host header
  std::string body;
  std::string ak = Options().ak;
  std::string sk = Options().sk;
  std::string date_time = "20250102T030405Z";
  std::string region = "cn-test-1";
  std::string service = "dorv";
};

// "/?Action=...&..." with every name and value percent-encoded.
std::string target_of(const ClientRequest& request);

// Content-Type, X-Zelmora-Date, X-Zelmora-Content-Sha256 and Authorization:
// the headers a client sends beside Host.
std::vector<std::pair<std::string, std::string>> signed_headers(const ClientRequest& request);

}  // namespace fake_service
