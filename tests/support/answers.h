// The fake service's answers that the tests of every layer script: in the
// service's envelope, with the faults a service or a network shows.
#pragma once

#include <string>

#include "fake_service/fake_service.h"

namespace test_support {

fake_service::Answer answer(int status, const std::string& body);
// Answers in the service's envelope.
fake_service::Answer ok(const std::string& result_json);
fake_service::Answer error_answer(int status, const std::string& message);
// The request id of an answer in the envelope, which the diagnostic of an
// error answer ends with.
std::string request_id(const fake_service::Answer& answer);
fake_service::Answer baseline_answer(const std::string& ref_value);
// A registration answered with the baseline kImageId.
fake_service::Answer registered();
// A registration of an image that has a baseline already.
fake_service::Answer conflict();
// The service reads the request, then closes the connection without a byte
// of an answer.
fake_service::Answer lost();
// A busy service (503) that asks for a pause far longer than a test waits.
fake_service::Answer busy();
// The answer, sent far later than any test waits: only the run's end stops it.
fake_service::Answer held(fake_service::Answer answer);

// Every action answers with success: the configuration given, the
// registration with kImageId, the baseline query with kBaselineValue.
void serve(fake_service::FakeService& fake, const std::string& config_json);

}  // namespace test_support
