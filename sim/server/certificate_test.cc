#include "sim/server/certificate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace sim_server {
namespace {

TEST(Certificate, FilesAreRemovedAndBadNamesRefused) {
  CertificateFiles files = make_certificate({"localhost"});
  for (const auto& path : {files.ca_path, files.cert_path, files.key_path}) {
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  }
  EXPECT_EQ(
      std::filesystem::status(files.key_path).permissions() & std::filesystem::perms::others_read,
      std::filesystem::perms::none);
  remove_certificate(files);
  EXPECT_FALSE(std::filesystem::exists(files.directory));
  for (const char* name : {"", "two words", "\xc3\xbc.test"}) {
    EXPECT_THROW(make_certificate({name}), std::invalid_argument) << name;
  }
}

}  // namespace
}  // namespace sim_server
