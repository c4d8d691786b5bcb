// What the operations make of the service's answers, as functions of the body
// alone, so that they can be driven without a request (the fuzz targets do).
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "api/dorv_api.h"
#include "console/console.h"
#include "json/value.h"
#include "zelmorasdkcore/errors.h"

namespace dorv {

// Result of a successful answer, which must be a JSON object: an empty object
// when absent, null when null. Throws Failure naming the action otherwise,
// and for an answer that is not JSON its content_type ("" when it had none)
// and its first bytes without the secrets.
json::Value result_of(const std::string& action, std::istream& answer,
                      std::string_view content_type, const zelmorasdkcore::Secrets& secrets);

// Result → RefObjList → first element → RefValue of a baseline query's
// successful answer. Throws Failure naming what is missing, or as result_of
// for an answer that is not JSON.
std::string ref_value_of(std::istream& answer, std::string_view content_type,
                         const zelmorasdkcore::Secrets& secrets);

// A registration's error answer: Conflict for a 409; otherwise prints the
// failure line with the service's Message on console and ends the run. A
// body that is not the service's error envelope is a Failure, whatever the
// status.
RegistrationOutcome registration_refused(const zelmorasdkcore::ApiException& e,
                                         const Console& console);

// A baseline query's error answer: prints the failure line on console and
// ends the run, or throws Failure for a body that is not the service's error
// envelope.
[[noreturn]] void query_refused(const zelmorasdkcore::ApiException& e, const Console& console);

}  // namespace dorv
