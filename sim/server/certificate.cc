/*
 * Makes a throwaway CA and a server certificate signed by it, and leaves both, with the server's
 * key, as PEM files in a new temporary directory. make_certificate checks the names, creates the
 * directory, builds the two certificates in memory and then writes them; the CA has to come first
 * because the server certificate takes its issuer name, key identifier and signature from it.
 * OpenSSL failures become exceptions through check() and fail(), and a failure while building or
 * writing removes what was already made. The caller owns the files afterwards and ends their life
 * with remove_certificate.
 */
#include "sim/server/certificate.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace sim_server {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// Long enough for any test run, short enough that a stray copy is soon useless.
constexpr long kValiditySeconds = 7L * 24 * 3600;
// Tolerates a clock that is a little behind the one that made the certificate.
constexpr long kBackdateSeconds = 3600;

// Reports the oldest error in OpenSSL's queue for this thread, if there is one, and then empties
// the queue so that the rest cannot be blamed on a later call.
[[noreturn]] void fail(const std::string& what) {
  std::string reason = what;
  if (unsigned long code = ERR_get_error(); code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    reason += ": " + std::string(text);
  }
  ERR_clear_error();
  throw std::runtime_error("making the test certificate: " + reason);
}

// OpenSSL calls signal failure with 0 or, in some cases, a negative number, so both count as
// failure; X509_sign returns a signature length, which passes as positive.
void check(int result, const char* what) {
  if (result <= 0) fail(what);
}

Key new_key() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (key == nullptr) fail("EC P-256 key");
  return Key(key, EVP_PKEY_free);
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The values "hash" and "keyid:always" are computed from the certificates given here: the first
  // from the subject's public key, the second from the issuer's key identifier.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) fail(std::string("extension ") + OBJ_nid2sn(nid));
  int added = X509_add_ext(certificate, extension, -1);
  // X509_add_ext stores a copy, so this one is freed in either case, before check() can throw.
  X509_EXTENSION_free(extension);
  check(added, "adding an extension");
}

// IP entries for addresses, DNS entries otherwise.
void add_subject_alt_names(X509* certificate, const std::vector<std::string>& names) {
  std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)> list(sk_GENERAL_NAME_new_null(),
                                                                     GENERAL_NAMES_free);
  for (const std::string& name : names) {
    GENERAL_NAME* entry = GENERAL_NAME_new();
    // Once pushed, the entry belongs to the list and is freed with it; an entry that could not be
    // pushed is still ours to free.
    if (entry == nullptr || sk_GENERAL_NAME_push(list.get(), entry) == 0) {
      GENERAL_NAME_free(entry);
      fail("subjectAltName entry");
    }
    if (ASN1_OCTET_STRING* address = a2i_IPADDRESS(name.c_str())) {
      GENERAL_NAME_set0_value(entry, GEN_IPADD, address);
      continue;
    }
    ERR_clear_error();  // not an address: a DNS name
    ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
    if (dns == nullptr || ASN1_STRING_set(dns, name.data(), static_cast<int>(name.size())) == 0) {
      ASN1_IA5STRING_free(dns);
      fail("subjectAltName DNS name");
    }
    GENERAL_NAME_set0_value(entry, GEN_DNS, dns);
  }
  check(X509_add1_ext_i2d(certificate, NID_subject_alt_name, list.get(), 0, X509V3_ADD_DEFAULT),
        "subjectAltName");
}

// A CA certificate for `key`, self-signed, when issuer is null; otherwise a
// server certificate for `names`, signed by issuer_key.
Certificate new_certificate(EVP_PKEY* key, const char* common_name, X509* issuer,
                            EVP_PKEY* issuer_key, const std::vector<std::string>& names = {}) {
  Certificate certificate(X509_new(), X509_free);
  if (!certificate) fail("X509_new");
  X509* cert = certificate.get();
  check(X509_set_version(cert, X509_VERSION_3), "version");

  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
  if (!serial) fail("BN_new");
  // At most 63 random bits keep the number non-negative and within eight bytes. Both certificates
  // carry the CA's name as issuer, so their serials need to differ, which random values make all
  // but certain.
  check(BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "serial number");
  if (BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) == nullptr) fail("serial");

  // The two offsets count from now, so the validity spans seven days and one hour in total.
  if (X509_gmtime_adj(X509_getm_notBefore(cert), -kBackdateSeconds) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert), kValiditySeconds) == nullptr) {
    fail("validity");
  }
  check(X509_set_pubkey(cert, key), "public key");
  X509_NAME* subject = X509_get_subject_name(cert);
  check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0),
        "subject");
  // A CA is its own signer, so its issuer name is copied from its own subject, which must already
  // be set at this point.
  X509* signer = issuer != nullptr ? issuer : cert;
  check(X509_set_issuer_name(cert, X509_get_subject_name(signer)), "issuer");
  // Needs the public key set above. On the CA, this identifier is also what "keyid:always" later
  // copies into the server certificate; without it that extension could not be made.
  add_extension(cert, signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert, signer, NID_authority_key_identifier, "keyid:always");
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
    add_subject_alt_names(cert, names);
  }
  // Signing comes last because the signature covers the names, dates, key and extensions; a change
  // after it would make the certificate fail verification.
  check(X509_sign(cert, issuer_key, EVP_sha256()), "signing");
  return certificate;
}

// Owner-only, and never over an existing file.
void write_pem(const std::string& path, const std::function<int(FILE*)>& write) {
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    throw std::system_error(errno, std::generic_category(), "creating " + path);
  }
  FILE* file = ::fdopen(descriptor, "w");
  if (file == nullptr) {
    ::close(descriptor);
    throw std::system_error(errno, std::generic_category(), "opening " + path);
  }
  bool written = write(file) > 0;
  // Closing happens even after a failed write, so the descriptor is released. Its result counts
  // too, because buffered bytes may reach the disk only here and a full disk would show up now.
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) fail("writing " + path);
}

void check_names(const std::vector<std::string>& names) {
  if (names.empty()) throw std::invalid_argument("a certificate needs at least one name");
  for (const std::string& name : names) {
    bool printable = !name.empty();
    // Bytes from 0x80 up fail whether char is signed or not: they are either negative, and so
    // below 0x20, or above 0x7f. A space is 0x20 itself and fails as well.
    for (char c : name) printable = printable && c > 0x20 && c < 0x7f;
    if (!printable) throw std::invalid_argument("not a host name or address: '" + name + "'");
  }
}

}  // namespace

CertificateFiles make_certificate(const std::vector<std::string>& names) {
  // Runs before anything touches the disk, so refused names leave no directory behind.
  check_names(names);
  std::string pattern = (std::filesystem::temp_directory_path() / "fake-service-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real directory name from
  // here on, and the file paths are built from it.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "creating a directory in /tmp");
  }
  CertificateFiles files{pattern, pattern + "/ca.pem", pattern + "/server.pem",
                         pattern + "/server-key.pem"};
  try {
    // The CA's key stays in memory and is freed on return, so no further certificate can be signed
    // by this CA afterwards.
    Key ca_key = new_key();
    Certificate ca = new_certificate(ca_key.get(), "fake service test CA", nullptr, ca_key.get());
    Key server_key = new_key();
    Certificate server =
        new_certificate(server_key.get(), "fake service", ca.get(), ca_key.get(), names);

    write_pem(files.ca_path, [&](FILE* file) { return PEM_write_X509(file, ca.get()); });
    write_pem(files.cert_path, [&](FILE* file) { return PEM_write_X509(file, server.get()); });
    write_pem(files.key_path, [&](FILE* file) {
      return PEM_write_PrivateKey(file, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
  } catch (...) {
    // The paths were filled in before the first write, so this works whichever step failed; files
    // not yet made are simply not found.
    remove_certificate(files);
    throw;
  }
  return files;
}

void remove_certificate(const CertificateFiles& files) {
  std::error_code ignored;
  // The files go before the directory, because std::filesystem::remove deletes a directory only
  // when it is empty. Empty paths, as in a default-made CertificateFiles, are skipped.
  for (const std::string& path : {files.ca_path, files.cert_path, files.key_path}) {
    if (!path.empty()) std::filesystem::remove(path, ignored);
  }
  if (!files.directory.empty()) std::filesystem::remove(files.directory, ignored);
}

}  // namespace sim_server
