// Feeds arbitrary bytes to the client's reading of every operation's answer,
// both as the body of a success and as the body of a refusal. Each reading may
// end only in one of the documented ways (a value, Failure, or the run ended
// with the tool's line); any other exception is a crash. Whatever it prints or
// reports must stay one line of clean text, whatever the service sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "api/answer_reading.h"
#include "api/api_errors.h"
#include "json/write.h"
#include "support/captured_stdout.h"
#include "text/utf8.h"
#include "zelmorasdkcore/errors.h"

namespace {

// Well-formed UTF-8 without C0, DEL or C1 controls, so it cannot break a line
// or drive a terminal.
bool is_clean(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = text::utf8::sequence_length(text, i);
    const auto lead = static_cast<unsigned char>(text[i]);
    if (length == 0 || lead < 0x20 || lead == 0x7F) return false;
    if (lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    i += length;
  }
  return true;
}

void require(bool condition) {
  if (!condition) std::abort();
}

// Runs one reading with standard output captured: a run that ended printed
// exactly one clean line, any other end printed nothing, and a Failure's
// message is clean.
template <class Reading>
void check_reading(Reading&& reading) {
  const test_support::Ended ended = test_support::run_captured(reading);
  if (ended.error == "RunEnded") {
    require(!ended.out.empty() && ended.out.back() == '\n');
    require(is_clean(std::string_view(ended.out).substr(0, ended.out.size() - 1)));
  } else {
    require(ended.out.empty());
    require(is_clean(ended.error));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);

  // The three configuration operations and the registration share this
  // reading; the configuration is then dumped indented and sent compact.
  check_reading([&] {
    std::istringstream answer(body);
    const json::Value result =
        dorv::result_of("GetWylService", answer, "text/html", zelmorasdkcore::Secrets());
    json::write_indented(result);
    json::write_compact(result);
  });
  check_reading([&] {
    std::istringstream answer(body);
    dorv::ref_value_of(answer, "", zelmorasdkcore::Secrets());
  });

  // Refusals: a 409 is the registration's conflict, any other status its
  // failure; the configuration operations' ones reach the diagnostic.
  for (const int status : {409, 400}) {
    check_reading([&] {
      dorv::registration_refused(zelmorasdkcore::ApiException(dorv::kRegisterAction, status, body),
                                 dorv::Console());
    });
  }
  check_reading([&] {
    dorv::query_refused(zelmorasdkcore::ApiException(dorv::kQueryAction, 404, body),
                        dorv::Console());
  });
  require(is_clean(dorv::describe_api_exception(
      zelmorasdkcore::ApiException("UpdateWylServiceConfig", 500, body),
      zelmorasdkcore::Secrets())));
  return 0;
}
