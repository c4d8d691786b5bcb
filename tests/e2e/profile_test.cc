// The credentials file, end to end: a run signed with a profile's key pair,
// the profile's key ID checked naming its place, and a run that names no
// profile exactly as it is without any file.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "e2e/dorv_run.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

const std::string kConfig =
    R"({"PrimeContainer":{"ImageUrl":"old:v1"},"Service":{},"ReplicaCount":1,)"
    R"("CapUnitAffinity":{}})";

// A home directory of its own, with or without a credentials file.
class ProfileRunTest : public DorvRunTest {
 protected:
  void write_file(const std::string& text) const { dir_.write(".zelmora/credentials", text); }

  test_support::TempDir dir_{"home"};
  std::string home_ = dir_.path();
  std::string file_ = home_ + "/.zelmora/credentials";
};

TEST_F(ProfileRunTest, SignsWithTheProfileChosenAndHidesItsSecretKey) {
  write_file(
      "[default]\naccess_key_id = AK-OTHER\nsecret_access_key = SK-OTHER\n[ci]\n"
      "access_key_id = " +
      fake.options().ak + "\nsecret_access_key = " + fake.options().sk +
      "\nregion = cn-shanghai\n");
  struct Chosen {
    const char* name;
    std::vector<std::string> global_options;
    std::vector<std::string> environment;
  };
  const Chosen cases[] = {
      {"ByOption", {"--profile", "ci"}, {"HOME=" + home_}},
      {"ByVariables", {}, {"ZELMORA_PROFILE=ci", "ZELMORA_SHARED_CREDENTIALS_FILE=" + file_}},
  };
  const std::regex scope("Credential=" + fake.options().ak +
                         "/[0-9]{8}/cn-shanghai/dorv/zelmora4_request,");
  for (const Chosen& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear();
    serve(kConfig);
    std::vector<std::string> args = c.global_options;
    // The debug log of every request, which must not show the key either.
    args.insert(args.end(), {"--verbose", "wyl", "update-image", kServiceId, kImageUrl});
    const Outcome outcome = run(args, c.environment);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const auto requests = fake.requests();
    EXPECT_EQ(requests.size(), 4u);
    for (const fake_service::RecordedRequest& request : requests) {
      EXPECT_TRUE(std::regex_search(request.header("authorization"), scope));
      EXPECT_TRUE(request.signature_valid) << request.signature_error;
    }
  }
}

TEST_F(ProfileRunTest, AKeyIdOfTheProfileThatCannotBeSentNamesItsPlace) {
  write_file("[default]\naccess_key_id = AK\xe4\xb8\xad\nsecret_access_key = S\n");
  serve(kConfig);
  const Outcome outcome = run({"wyl", "update-image", kServiceId, kImageUrl}, {"HOME=" + home_});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.err,
            "错误：配置无法使用：" + file_ +
                " [default] access_key_id 'AK中' 只能由可打印的 ASCII 字符组成，不能含空格\n");
  EXPECT_TRUE(fake.requests().empty());
}

// Neither --profile nor the variables: every line, status and request is the
// same whether there is no home, a home without the file, or a file without
// a default profile.
TEST_F(ProfileRunTest, WithoutTheNewOptionsARunIsAsItWasWithoutAnyFile) {
  struct Seen {
    Outcome outcome;
    std::vector<std::string> requests;  // each one's target and body
  };
  const auto seen = [this](const std::vector<std::string>& args,
                           const std::vector<std::string>& environment) {
    fake.clear();
    serve(kConfig);
    Seen result{run(args, environment), {}};
    for (const fake_service::RecordedRequest& request : fake.requests()) {
      result.requests.push_back(request.target + " " + request.body);
    }
    return result;
  };
  const std::vector<std::vector<std::string>> command_lines = {
      update_image_args(kServiceId, kImageUrl, {"--region", "cn-shanghai"}),
      update_image_args(kServiceId, kImageUrl, {"--bogus"}),
      {"--ak", fake.options().ak, "wyl", "update-image", kServiceId, kImageUrl},
  };
  for (const std::vector<std::string>& args : command_lines) {
    SCOPED_TRACE(args[args.size() - 5]);
    std::remove(file_.c_str());
    const Seen without_home = seen(args, {});
    const Seen empty_home = seen(args, {"HOME=" + home_});
    write_file("[ci]\nregion = cn-ci\n");
    const Seen with_file = seen(args, {"HOME=" + home_});
    for (const Seen* other : {&empty_home, &with_file}) {
      EXPECT_EQ(other->outcome.status, without_home.outcome.status);
      EXPECT_EQ(other->outcome.out, without_home.outcome.out);
      EXPECT_EQ(other->outcome.err, without_home.outcome.err);
      EXPECT_EQ(other->requests, without_home.requests);
    }
  }
}

}  // namespace
}  // namespace e2e
