#include "zelmorasdkcore/configuration.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace zelmorasdkcore {

void check_ca_bundle(const std::string& path) {
  std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path.c_str(), "r"), BIO_free);
  X509* certificate =
      file == nullptr ? nullptr : PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr);
  ERR_clear_error();  // nothing of a refused file may linger for the TLS library
  X509_free(certificate);
  if (certificate == nullptr) {
    throw ConfigurationError(
        {std::string(kCaBundleVariable) + " ", quoted(path), " 不是可读的 PEM 证书文件"});
  }
}

}  // namespace zelmorasdkcore
