// A CA and a server certificate made at run time, so no private key is ever
// committed. Shared by the tests' fake service and the local simulator.
#pragma once

#include <string>
#include <vector>

namespace sim_server {

struct CertificateFiles {
  std::string directory;  // a fresh temporary directory holding the files
  std::string ca_path;    // PEM of the CA certificate
  std::string cert_path;  // PEM of the server certificate, signed by the CA
  std::string key_path;   // PEM of the server's private key
};

// names: DNS names or IP addresses for the subjectAltName.
// Each must be printable ASCII without spaces; std::invalid_argument otherwise.
CertificateFiles make_certificate(const std::vector<std::string>& names);

// Removes the three files and their directory (nothing else); errors are
// ignored, so it may be called on a partly made or already removed set.
void remove_certificate(const CertificateFiles& files);

}  // namespace sim_server
