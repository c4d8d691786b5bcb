// The simulator's state, driven in-process: what each action changes and
// what it refuses.
#include "sim/service_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "json/parse.h"
#include "json/write.h"
#include "sim/seed.h"

namespace dorv_sim {
namespace {

// Calls ServiceState and read_seed_file directly, with no server between, and checks both the
// answers and the state left behind. Small builders make fresh JSON inputs for each test:
// two_services for the state, update_body and registration for requests, and image_id_query to
// carry the ImageId from a registration into later queries. Refusals and polling are driven by
// tables, and each case gets a ServiceState of its own. A baseline must be registered before it is
// queried, and each query may move it on from processing, so the number of calls matters.
// SeedFileTest covers the reading of seeds from disk.
constexpr char kImageUrl[] = "cr.example.com/demo/web:1.1.0";
// SHA-256 of kImageUrl, computed with sha256sum.
constexpr char kImageDigest[] = "403f0c093ae8099dbcf7c550713d37c4373b00358027e3e305b543bb27693704";

// Gives the object by value, so a test may change its own without touching another's.
json::Object object(const std::string& text) { return json::parse(text).as_object(); }

// The first service lacks Annotations, Volumes and UpdateStrategy and has Status and CreateTime,
// which no update carries. One update therefore shows members replaced, added and kept. The second
// service is there to stay untouched.
json::Object two_services() {
  return object(
      R"({"svc-a":{"ServiceId":"svc-a","Status":"Running","PrimeContainer":{"ImageUrl":"old"},)"
      R"("Service":{},"ReplicaCount":1,"CapUnitAffinity":{},"CreateTime":"t0"},)"
      R"("svc-b":{"ServiceId":"svc-b"}})");
}

// Holds ServiceId and the seven members an update must carry. Annotations is null on purpose: a
// null member counts as given, while an absent one is refused.
json::Object update_body() {
  return object(R"({"ServiceId":"svc-a","PrimeContainer":{"ImageUrl":"new","ImageDigest":"d"},)"
                R"("Service":{"Type":"ClusterIP"},"ReplicaCount":3,"CapUnitAffinity":{"Z":1},)"
                R"("Annotations":null,"Volumes":[],"UpdateStrategy":{"MaxSurge":1}})");
}

// Splits at the last colon: "cr.example.com/demo/web:1.1.0" gives the name
// "cr.example.com/demo/web" and the version "1.1.0". The last colon is the right one when a
// registry has a port, as in "host:5000/app:v1". Without a colon, name and version would both be
// the whole text.
json::Object registration(const std::string& image_url) {
  json::Object body;
  body.set("ImageUrl", image_url);
  body.set("ImageName", image_url.substr(0, image_url.rfind(':')));
  body.set("ImageVersion", image_url.substr(image_url.rfind(':') + 1));
  body.set("ImageDesc", "updated by dorv cli");
  return body;
}

// Takes the id from the answer and not from a constant, because the state assigns it at
// registration.
json::Object image_id_query(const json::Value& registration_result) {
  json::Object query;
  query.set("ImageId", *registration_result.as_object().find("ImageId"));
  return query;
}

// Reads the first entry of RefObjList, which must exist. The text is either a status such as
// "status=processing" or the digest.
std::string ref_value(const json::Value& baseline_result) {
  return std::string(baseline_result.as_object()
                         .find("RefObjList")
                         ->as_array()[0]
                         .as_object()
                         .find("RefValue")
                         ->as_string());
}

TEST(ServiceStateTest, UpdateReplacesTheSevenMembersInPlaceAndKeepsTheOthers) {
  ServiceState state(two_services(), {});
  state.update_wyl_service_config(update_body());
  // Compared as compact text, which also fixes the order: replaced members keep their places, and
  // the three new ones follow CreateTime in the order of the request.
  const json::Value stored = state.get_wyl_service(object(R"({"ServiceId":"svc-a"})"));
  EXPECT_EQ(json::write_compact(stored),
            R"({"ServiceId":"svc-a","Status":"Running","PrimeContainer":{"ImageUrl":"new",)"
            R"("ImageDigest":"d"},"Service":{"Type":"ClusterIP"},"ReplicaCount":3,)"
            R"("CapUnitAffinity":{"Z":1},"CreateTime":"t0","Annotations":null,"Volumes":[],)"
            R"("UpdateStrategy":{"MaxSurge":1}})");
  EXPECT_EQ(state.services().find("svc-b")->as_object(), object(R"({"ServiceId":"svc-b"})"));
}

TEST(ServiceStateTest, ListsEveryServiceInItsOrder) {
  ServiceState state(two_services(), {});
  const json::Value list = state.list_wyl_service({});
  EXPECT_EQ(json::write_compact(*list.as_object().find("Total")), "2");
  // A view into list, so list has to stay alive while items is used.
  const std::span<const json::Value> items = list.as_object().find("Items")->as_array();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], *two_services().find("svc-a"));
  EXPECT_EQ(items[1], *two_services().find("svc-b"));
}

struct Refusal {
  std::string name;
  // Makes one or more requests, of which the last is the one to be refused with an ApiError.
  std::function<void(ServiceState&)> request;
  int status;
  std::string code;
  // Part of the error's text that names the offending member, id or image, so an answer that
  // blames something else fails the case.
  std::string message_part;
};

// GoogleTest finds this function by its name and argument type and uses it to print the parameter;
// without it a failing case would show the raw bytes of the struct.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

// Ten cases are written out, and the loops add one for each member left out: eight for an update
// and four for a registration, 22 in all. The names serve as test names and so must be unique and
// made of letters and digits.
std::vector<Refusal> refusals() {
  std::vector<Refusal> cases = {
      {"UnknownService",
       [](ServiceState& s) { s.get_wyl_service(object(R"({"ServiceId":"svc-x"})")); }, 404,
       "ServiceNotFound", "svc-x"},
      {"GetWithoutServiceId", [](ServiceState& s) { s.get_wyl_service({}); }, 400,
       "MissingParameter", "ServiceId"},
      {"ServiceIdNotText", [](ServiceState& s) { s.get_wyl_service(object(R"({"ServiceId":7})")); },
       400, "InvalidParameter", "ServiceId"},
      {"UpdateOfUnknownService",
       [](ServiceState& s) {
         json::Object body = update_body();
         body.set("ServiceId", "svc-x");
         s.update_wyl_service_config(body);
       },
       404, "ServiceNotFound", "svc-x"},
      {"SecondRegistration",
       [](ServiceState& s) {
         s.add_tov_my_baseline(registration(kImageUrl));
         // The same image again: the first call has registered it, so this one is refused. Neither
         // call touches the services, so the check for an unchanged state still holds.
         s.add_tov_my_baseline(registration(kImageUrl));
       },
       409, "ImageAlreadyRegistered", kImageUrl},
      {"ImageUrlNotText",
       [](ServiceState& s) {
         json::Object body = registration(kImageUrl);
         // The member is present but is a number, which is told apart from a missing one:
         // InvalidParameter and not MissingParameter.
         body.set("ImageUrl", 1);
         s.add_tov_my_baseline(body);
       },
       400, "InvalidParameter", "ImageUrl"},
      {"QueryOfUnknownImage",
       [](ServiceState& s) { s.get_tov_my_baseline(object(R"({"ImageId":"img-x"})")); }, 404,
       "ImageNotFound", "img-x"},
      {"QueryWithoutImageId", [](ServiceState& s) { s.get_tov_my_baseline({}); }, 400,
       "MissingParameter", "ImageId"},
      {"DeletionOfUnknownImage",
       [](ServiceState& s) { s.delete_tov_my_baseline(object(R"({"ImageUrl":"a:b"})")); }, 404,
       "ImageNotFound", "a:b"},
      {"DeletionWithoutImageUrl", [](ServiceState& s) { s.delete_tov_my_baseline({}); }, 400,
       "MissingParameter", "ImageUrl"},
  };
  for (const json::Member& member : update_body()) {
    cases.push_back({"UpdateWithout" + member.name,
                     [name = member.name](ServiceState& s) {
                       json::Object body;
                       for (const json::Member& kept : update_body()) {
                         // Builds the body anew without the one member, so the others keep their
                         // values and order and the refusal can be due to that member alone.
                         if (kept.name != name) body.set(kept.name, kept.value);
                       }
                       s.update_wyl_service_config(body);
                     },
                     400, "MissingParameter", member.name});
  }
  for (const json::Member& member : registration(kImageUrl)) {
    cases.push_back({"RegistrationWithout" + member.name,
                     [name = member.name](ServiceState& s) {
                       // As for the updates, one member is left out at a time, here out of
                       // ImageUrl, ImageName, ImageVersion and ImageDesc.
                       json::Object body;
                       for (const json::Member& kept : registration(kImageUrl)) {
                         if (kept.name != name) body.set(kept.name, kept.value);
                       }
                       s.add_tov_my_baseline(body);
                     },
                     400, "MissingParameter", member.name});
  }
  return cases;
}

class RefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, AnswersWithStatusCodeAndAMessageNamingTheFault) {
  const Refusal& c = GetParam();
  ServiceState state(two_services(), {});
  // Caught by hand and not with EXPECT_THROW, because the status, code and text of the error are
  // checked too.
  try {
    c.request(state);
    // Ends the test here, so the comparison of the services is not reached when the request was
    // accepted.
    FAIL() << "not refused";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.status, c.status);
    EXPECT_EQ(error.code, c.code);
    EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
  }
  // A refused request changes nothing.
  EXPECT_EQ(state.services(), two_services());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest, testing::ValuesIn(refusals()),
                         [](const auto& param_info) { return param_info.param.name; });

struct PollCase {
  const char* name;
  // How many queries answer "status=processing" before the final value is given; 0 gives it at
  // once.
  int processing_queries;
  std::string fail_image;
  // The final value: the digest of the image, or "status=failed" when fail_image matches.
  std::string ready_value;
};

class BaselinePollTest : public testing::TestWithParam<PollCase> {};

TEST_P(BaselinePollTest, ReadsProcessingForTheGivenQueriesThenTheValue) {
  const PollCase& c = GetParam();
  StateOptions options;
  options.processing_queries = c.processing_queries;
  options.fail_image = c.fail_image;
  // Starts without services, since baselines are kept apart from them and need none.
  ServiceState state({}, options);
  const json::Object query = image_id_query(state.add_tov_my_baseline(registration(kImageUrl)));
  // With 3, the queries numbered 0, 1 and 2 read processing and the fourth reads the value. With 0
  // the loop does not run.
  for (int i = 0; i < c.processing_queries; ++i) {
    EXPECT_EQ(ref_value(state.get_tov_my_baseline(query)), "status=processing") << i;
  }
  EXPECT_EQ(ref_value(state.get_tov_my_baseline(query)), c.ready_value);
  // Asked once more to show that the final value stays and does not fall back to processing.
  EXPECT_EQ(ref_value(state.get_tov_my_baseline(query)), c.ready_value);
}

// The failing image is matched by a part of the URL: "demo/web" is in
// "cr.example.com/demo/web:1.1.0" and gives "status=failed", while "other" is not and leaves the
// digest.
INSTANTIATE_TEST_SUITE_P(Cases, BaselinePollTest,
                         testing::Values(PollCase{"ReadyAtOnce", 0, "", kImageDigest},
                                         PollCase{"ThreeQueries", 3, "", kImageDigest},
                                         PollCase{"FailingImage", 1, "demo/web", "status=failed"},
                                         PollCase{"OtherImageFails", 1, "other", kImageDigest}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ServiceStateTest, DeletionForgetsTheImageSoThatItRegistersAnew) {
  ServiceState state({}, StateOptions{});
  const json::Object first = image_id_query(state.add_tov_my_baseline(registration(kImageUrl)));
  // Uses up the one processing answer of the default options. If the new registration took over
  // the old count, its first query below would already give the digest.
  state.get_tov_my_baseline(first);
  state.delete_tov_my_baseline(object(R"({"ImageUrl":")" + std::string(kImageUrl) + R"("})"));
  // The old id is unknown from here on, although the same image can be registered again.
  EXPECT_THROW(state.get_tov_my_baseline(first), ApiError);

  const json::Object second = image_id_query(state.add_tov_my_baseline(registration(kImageUrl)));
  // A new registration gets a new ImageId, so an id from before the deletion cannot read the new
  // baseline.
  EXPECT_NE(second, first);
  EXPECT_EQ(ref_value(state.get_tov_my_baseline(second)), "status=processing");
  EXPECT_EQ(ref_value(state.get_tov_my_baseline(second)), kImageDigest);
}

class SeedFileTest : public testing::Test {
 protected:
  std::string write(const std::string& text) {
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete before its path is returned. Opening truncates, so a test may write several times.
    std::ofstream(path_) << text;
    return path_;
  }
  // Removing a file that does not exist is no error, so a test need not have written one.
  ~SeedFileTest() override { std::filesystem::remove(path_); }

 private:
  // The process id keeps test processes that run side by side from sharing a file.
  std::string path_ = (std::filesystem::temp_directory_path() /
                       ("dorv-sim-seed-" + std::to_string(::getpid()) + ".json"))
                          .string();
};

// The key "svc-1" becomes the ServiceId in front of Status, while "svc-2", which already names
// itself, stays as it is.
TEST_F(SeedFileTest, GivesAConfigurationWithoutServiceIdItsIdFirst) {
  const json::Object services =
      read_seed_file(write(R"({"svc-1":{"Status":"Running"},"svc-2":{"ServiceId":"svc-2"}})"));
  EXPECT_EQ(json::write_compact(services),
            R"({"svc-1":{"ServiceId":"svc-1","Status":"Running"},"svc-2":{"ServiceId":"svc-2"}})");
}

TEST_F(SeedFileTest, RefusesWhatIsNoMapOfConfigurations) {
  // Each text gets one step further than the one before: no JSON, JSON but no object, an entry
  // that is no object, and an entry whose ServiceId contradicts its key.
  for (const auto& [text, fault] : std::vector<std::pair<std::string, std::string>>{
           {"{", "invalid JSON"},
           {"[]", "not an object"},
           {R"({"svc-1":[]})", "'svc-1' is not an object"},
           {R"({"svc-1":{"ServiceId":"svc-2"}})", "'svc-1' has another ServiceId"}}) {
    const std::string path = write(text);
    try {
      read_seed_file(path);
      // Notes the failure and goes on, so the remaining texts are tried as well.
      ADD_FAILURE() << text << " accepted";
    } catch (const std::runtime_error& error) {
      // The message must name the file as well as the fault, since the user has to find the file
      // to mend it.
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(fault), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace dorv_sim
