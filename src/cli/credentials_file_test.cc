/*
 * Tests the parsing of credentials text on strings and the reading of credentials files on real
 * files in a temporary directory. The parse tests compare stored values and whole error messages.
 * The file tests build a ProfileRequest by hand, so neither the environment nor HOME plays a part,
 * and vary the file's text, mode and type as well as the two named flags.
 */
#include "cli/credentials_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace dorv {
namespace {

TEST(CredentialsFileParse, ReadsProfilesKeepingEveryCharacterOfTheValue) {
  // One text mixes the accepted forms: a byte order mark, both line endings, comments, a blank
  // line, blanks and tabs around names and values, and a last line without a line break.
  const Profiles profiles = parse_profiles(
      "\xef\xbb\xbf# made by hand\r\n"
      "[default]\r\n"
      "  access_key_id = AK-1  \r\n"
      "secret_access_key=a=b ;c #d\r\n"
      "\n"
      "; another\n"
      "[ ci ]\n"
      "\tregion\t=\tcn-shanghai\n"
      "secret_access_key = S2");
  ASSERT_EQ(profiles.size(), 2u);
  const Profile& first = profiles.at("default");
  EXPECT_EQ(first.access_key_id, "AK-1");
  // The value keeps its second '=' and the " ;c #d" after it: a comment counts only at the start
  // of a line.
  EXPECT_EQ(first.secret_access_key, "a=b ;c #d");
  EXPECT_EQ(first.region, std::nullopt);
  const Profile& ci = profiles.at("ci");
  EXPECT_EQ(ci.access_key_id, std::nullopt);
  EXPECT_EQ(ci.secret_access_key, "S2");
  EXPECT_EQ(ci.region, "cn-shanghai");
}

TEST(CredentialsFileParse, RefusesALineItCannotReadByItsNumberAlone) {
  struct Broken {
    std::string text;
    std::string what;
  };
  const Broken cases[] = {
      {"[a]\nregion = r\nSECRET-PASTED-ALONE\n", "line 3: neither [profile] nor key = value"},
      {"region = r\n", "line 1: a key before the first [profile]"},
      {"[a\n", "line 1: a profile's name ends with ]"},
      {"[ ]\n", "line 1: a profile without a name"},
      {"[a]\n[b]\n[a]\n", "line 3: [a] given twice"},
      {"[a]\nregion = r\nregion = s\n", "line 3: region given twice in [a]"},
      {"[a]\nsecret_access_key =\n", "line 2: secret_access_key without a value"},
      {"[a]\n\naws_access_key_id = X\n",
       "line 3: unknown key aws_access_key_id in [a] (the keys are access_key_id, "
       "secret_access_key and region)"},
      // Keys are named as written: no case is folded.
      {"[a]\nRegion = r\n",
       "line 2: unknown key Region in [a] (the keys are access_key_id, secret_access_key and "
       "region)"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_profiles(c.text);
      // Reached only when no error is thrown; without it a text wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << "parsed";
    } catch (const CredentialsFileError& error) {
      EXPECT_EQ(error.what(), c.what);
      // The first case holds a pasted secret, which must not come back in the message.
      EXPECT_EQ(std::string(error.what()).find("SECRET"), std::string::npos);
    }
  }
}

// A file of its own in a directory of its own, removed with it.
class CredentialsFileRead : public testing::Test {
 protected:
  void write(const std::string& text, mode_t mode) const { dir_.write("credentials", text, mode); }
  // file_named is false throughout; tests that need it true spell out the request themselves.
  ProfileRequest request(const std::string& profile, bool named) const {
    return {.file = path_, .file_named = false, .profile = profile, .profile_named = named};
  }
  // Gives the message of the refusal, or "read" when nothing is thrown, even for nullopt, so a
  // missing refusal shows up as a mismatch.
  std::string refusal(const ProfileRequest& asked) const {
    try {
      read_profile(asked);
    } catch (const CredentialsFileError& error) {
      return error.what();
    }
    return "read";
  }

  test_support::TempDir dir_{"credentials"};
  // Built from dir_, which therefore has to be declared first.
  std::string path_ = dir_.path() + "/credentials";
};

TEST_F(CredentialsFileRead, TakesTheProfileAskedForAndNoneWhereNoneIsNamed) {
  write("[default]\nregion = r1\n[ci]\nregion = r2\n", 0600);
  EXPECT_EQ(read_profile(request("default", false))->region, "r1");
  EXPECT_EQ(read_profile(request("ci", true))->region, "r2");
  // Mode 0400 is accepted as well, so the nullopt comes from the missing [default] and not from
  // the permissions.
  write("[ci]\nregion = r2\n", 0400);
  EXPECT_EQ(read_profile(request("default", false)), std::nullopt);
  std::remove(path_.c_str());
  EXPECT_EQ(read_profile(request("default", false)), std::nullopt);
  EXPECT_EQ(
      read_profile({.file = "", .file_named = false, .profile = "default", .profile_named = false}),
      std::nullopt);
}

TEST_F(CredentialsFileRead, RefusesAFileOthersMayReachNamingTheFix) {
  // Every mode sets at least one bit for group or others, down to 0601, where others may only
  // execute.
  for (const mode_t mode : {0644U, 0640U, 0604U, 0620U, 0601U}) {
    write("[default]\nregion = r\n", mode);
    char shown[8];
    std::snprintf(shown, sizeof shown, "%04o", static_cast<unsigned>(mode));
    // path_ is expected unchanged after chmod 600, so the temporary path must hold nothing that
    // escaping or shell quoting would alter.
    EXPECT_EQ(refusal(request("default", false)),
              "The credentials file " + path_ +
                  " holds a secret key and others have access to it (mode " + shown +
                  "): run chmod 600 " + path_);
  }
}

TEST_F(CredentialsFileRead, RefusesWhatCannotServeAsTheFile) {
  write("[default]\nregion = r\n[ci]\n", 0600);
  // The names come sorted, although the file has default first.
  EXPECT_EQ(refusal(request("prod", true)),
            "The profile prod is not in the credentials file " + path_ + " (it holds ci, default)");
  write("[default]\nregion r\n", 0600);
  EXPECT_EQ(refusal(request("default", false)),
            "The credentials file " + path_ + ", line 2: neither [profile] nor key = value");
  std::remove(path_.c_str());
  // Here the profile is named and the file is not; the next check swaps the two. Either flag alone
  // turns the missing file into an error.
  EXPECT_EQ(refusal(request("ci", true)),
            "The credentials file " + path_ + " cannot be opened: No such file or directory");
  EXPECT_EQ(
      refusal({.file = path_, .file_named = true, .profile = "default", .profile_named = false}),
      "The credentials file " + path_ + " cannot be opened: No such file or directory");
  // A FIFO is refused at once, not waited on.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  // Nothing writes to the FIFO, so an open that blocks would hang the test here.
  EXPECT_EQ(refusal(request("default", false)),
            "The credentials file " + path_ + " is not a regular file");
  // With an empty path the refusal comes before any open, so the FIFO left in place does not
  // matter.
  EXPECT_EQ(refusal({.file = "", .file_named = false, .profile = "ci", .profile_named = true}),
            "The profile ci needs a credentials file: HOME is not set (or set "
            "ZELMORA_SHARED_CREDENTIALS_FILE)");
}

}  // namespace
}  // namespace dorv
