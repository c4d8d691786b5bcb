/*
 * Builds the answers that tests script into the fake service. `answer` fills in status and body,
 * `ok` and `error_answer` wrap a result or a message in the envelope, and the named answers add a
 * fault, a header or a delay to those. `serve` installs one success per action as a default, on
 * top of which a test scripts its exceptions.
 */
#include "support/answers.h"

#include <chrono>

#include "json/parse.h"
#include "support/service_data.h"

namespace test_support {

fake_service::Answer answer(int status, const std::string& body) {
  fake_service::Answer answer;
  answer.status = status;
  answer.body = body;
  return answer;
}

fake_service::Answer ok(const std::string& result_json) {
  return answer(200, fake_service::result_body(result_json));
}

fake_service::Answer error_answer(int status, const std::string& message) {
  return answer(status, fake_service::error_body("TestError", message));
}

// The body must be an envelope with ResponseMetadata and RequestId, since neither lookup is
// checked for null.
std::string request_id(const fake_service::Answer& answer) {
  return std::string(json::parse(answer.body)
                         .as_object()
                         .find("ResponseMetadata")
                         ->as_object()
                         .find("RequestId")
                         ->as_string());
}

// The value is pasted between quotes without escaping, so it must hold no quote or backslash:
// "abc" gives {"RefObjList":[{"RefValue":"abc"}]}.
fake_service::Answer baseline_answer(const std::string& ref_value) {
  return ok(R"({"RefObjList":[{"RefValue":")" + ref_value + R"("}]})");
}

fake_service::Answer registered() { return ok(R"({"ImageId":")" + kImageId + R"("})"); }

fake_service::Answer conflict() { return error_answer(409, "baseline exists"); }

fake_service::Answer lost() {
  fake_service::Answer answer = ok("{}");
  answer.fault = fake_service::Answer::Fault::close_before_answer;
  return answer;
}

fake_service::Answer busy() {
  fake_service::Answer answer = error_answer(503, "busy");
  answer.headers = {{"Retry-After", "9"}};
  return answer;
}

fake_service::Answer held(fake_service::Answer answer) {
  answer.delay = std::chrono::seconds(20);
  return answer;
}

void serve(fake_service::FakeService& fake, const std::string& config_json) {
  fake.set_default(kGet, ok(config_json));
  fake.set_default(kAdd, registered());
  fake.set_default(kQuery, baseline_answer(kBaselineValue));
  fake.set_default(kDelete, ok("{}"));
  fake.set_default(kUpdate, ok("{}"));
}

}  // namespace test_support
