/*
 * Checks one certificate set from creation to removal, including that other users cannot read the
 * key, and then that unusable names are refused.
 */
#include "sim/server/certificate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace sim_server {
namespace {

TEST(Certificate, FilesAreRemovedAndBadNamesRefused) {
  CertificateFiles files = make_certificate({"localhost"});
  for (const auto& path : {files.ca_path, files.cert_path, files.key_path}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_EQ(
      std::filesystem::status(files.key_path).permissions() & std::filesystem::perms::others_read,
      std::filesystem::perms::none);
  remove_certificate(files);
  EXPECT_FALSE(std::filesystem::exists(files.directory));
  // One name for each way to fail: empty, holding a space, and holding bytes outside ASCII (a
  // UTF-8 letter).
  for (const char* name : {"", "two words", "\xc3\xbc.test"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(make_certificate({name}), std::invalid_argument);
  }
}

}  // namespace
}  // namespace sim_server
