/*
 * Checks the exact wording of the diagnostic and retry lines, the fields of RequestError, and that
 * a key at the cut of a long body stays hidden. The tests build exceptions and notices by hand and
 * pass them straight to the functions, so no request is made. Most are tables of inputs and
 * expected results, with SCOPED_TRACE naming the failing row. One test also goes through
 * result_of, because a successful answer that is not JSON shows its start by way of the same
 * body_start.
 */
#include "api/api_errors.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "api/answer_reading.h"

namespace dorv {
namespace {

// Builds an error body around error, which must be JSON itself. A metadata that is not empty has
// to end in a comma, as the Error member follows it directly; "" leaves the RequestId out.
std::string envelope(const std::string& error,
                     const std::string& metadata = R"("RequestId":"r-1",)") {
  return R"({"ResponseMetadata":{)" + metadata + R"("Error":)" + error + "}}";
}

// Compares whole lines, so that separators and the order of the parts are fixed too. An empty
// Secrets is passed, which leaves the texts unredacted and the expected lines plain.
TEST(DescribeApiException, NamesActionStatusCodeReasonAndRequestId) {
  struct Case {
    int status;
    std::string body;
    std::string line;
  };
  // Longer than kBodyStartLength, so 200 of the 250 characters remain, followed by the mark of the
  // cut.
  const std::string long_body(250, 'x');
  // One character over the limit at 3 bytes each, 603 bytes in all. The expected 600 bytes show
  // that the limit counts characters; a limit in bytes would stop after 66 whole ones.
  const std::string long_chinese = [] {
    std::string s;
    for (int i = 0; i < 201; ++i) s += "错";
    return s;
  }();
  const Case cases[] = {
      {.status = 404,
       .body = envelope(R"({"Code":"NotFound","Message":"服务不存在"})"),
       .line = "GetWylService 失败：HTTP 404 NotFound：服务不存在 (RequestId r-1)"},
      {.status = 404,
       .body = envelope(R"({"Code":"NotFound","Message":"服务不存在"})", ""),
       .line = "GetWylService 失败：HTTP 404 NotFound：服务不存在"},
      {.status = 400,
       .body = envelope(R"({"Message":"bad\n\u001b[2Jvalue"})"),
       .line = "GetWylService 失败：HTTP 400：bad\\u000a\\u001b[2Jvalue (RequestId r-1)"},
      // A Code or RequestId that is no text, or empty, is left out; neither
      // can break the line.
      {.status = 400,
       .body = envelope(R"({"Code":7,"Message":"m"})", R"("RequestId":7,)"),
       .line = "GetWylService 失败：HTTP 400：m"},
      {.status = 400,
       .body = envelope(R"({"Code":"","Message":"m"})", R"("RequestId":"",)"),
       .line = "GetWylService 失败：HTTP 400：m"},
      {.status = 400,
       .body = envelope(R"({"Code":"Bad\nCode","Message":"m"})", R"("RequestId":"r\r1",)"),
       .line = "GetWylService 失败：HTTP 400 Bad\\u000aCode：m (RequestId r\\u000d1)"},
      // Without a Message, the start of the body stands for it.
      {.status = 403,
       .body = envelope(R"({"Code":"Denied"})"),
       .line = "GetWylService 失败：HTTP 403 Denied：" + envelope(R"({"Code":"Denied"})") +
               " (RequestId r-1)"},
      // A Message that is not text shows as its JSON.
      {.status = 403,
       .body = envelope(R"({"Message":7})", ""),
       .line = "GetWylService 失败：HTTP 403：7"},
      {.status = 500,
       .body = R"({"ResponseMetadata":{"RequestId":"r-2"}})",
       .line =
           R"(GetWylService 失败：HTTP 500：{"ResponseMetadata":{"RequestId":"r-2"}} (RequestId r-2))"},
      {.status = 502,
       .body = "<html>\r\nBad Gateway</html>",
       .line = "GetWylService 失败：HTTP 502：<html>\\u000d\\u000aBad Gateway</html>"},
      {.status = 502,
       .body = long_body,
       .line = "GetWylService 失败：HTTP 502：" + std::string(200, 'x') + "…"},
      {.status = 502,
       .body = long_chinese,
       .line = "GetWylService 失败：HTTP 502：" + long_chinese.substr(0, 600) + "…"},
      {.status = 500, .body = "", .line = "GetWylService 失败：HTTP 500：（空应答）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const zelmorasdkcore::ApiException e("GetWylService", c.status, c.body);
    EXPECT_EQ(describe_api_exception(e, zelmorasdkcore::Secrets()), c.line);
  }
}

// A key that starts before the cut of a body's start and ends past it shows
// none of its characters, in an error answer and in a successful one that is
// not JSON (which is read only in part).
TEST(DescribeApiException, HidesAKeyAcrossTheCutOfABodyThatIsNoJson) {
  // One key is shorter than the 200 characters shown and one is far longer than the 800 bytes they
  // can take. The long one passes only if the part looked at grows with the longest secret: at
  // least 800 + 4096 + 1 = 4897 bytes, more than the whole body of 4586.
  for (const std::size_t key_length : {std::size_t{40}, std::size_t{4096}}) {
    SCOPED_TRACE(key_length);
    const std::string key(key_length, 'K');
    zelmorasdkcore::Secrets secrets;
    secrets.add(key);
    const std::string body = std::string(190, 'x') + key + std::string(300, 'y');
    // The key starts at character 190 and its replacement is 10 characters long, so the two fill
    // the 200 exactly and the cut falls right behind it. None of the y's are shown, only the mark
    // that more followed.
    const std::string shown = std::string(190, 'x') + "<redacted>…";

    EXPECT_EQ(
        describe_api_exception(zelmorasdkcore::ApiException("GetWylService", 502, body), secrets),
        "GetWylService 失败：HTTP 502：" + shown);
    // The body goes in as a stream here, since result_of parses from one and, when that fails,
    // goes back to its beginning to read the start again.
    std::istringstream answer(body);
    try {
      result_of("GetWylService", answer, "text/html", secrets);
      // Reached only if result_of returns, which would otherwise let the test pass without
      // checking anything.
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      // Only the end is compared, because the action, the parser's reason and the Content-Type
      // come before it.
      EXPECT_TRUE(std::string_view(failure.what()).ends_with("正文开头：" + shown))
          << failure.what();
    }
  }
}

// Code and RequestId come from the envelope, and are absent where the body
// has none: a proxy's page carries only its status.
TEST(RequestError, TakesCodeAndRequestIdFromTheEnvelopeOnly) {
  zelmorasdkcore::ApiException throttled(
      "AddTovMyBaseline", 429,
      R"({"ResponseMetadata":{"RequestId":"r-1","Error":{"Code":"Throttling"}}})");
  // The exception is built from action, status and body alone; the retry fields are set
  // afterwards, to values that differ from RequestError's defaults, so that a forgotten copy would
  // show.
  throttled.retryable = true;
  throttled.attempts = 3;
  const RequestError from_envelope = request_error(throttled);
  EXPECT_EQ(from_envelope.action, "AddTovMyBaseline");
  EXPECT_EQ(from_envelope.http_status, 429);
  EXPECT_EQ(from_envelope.code, "Throttling");
  EXPECT_EQ(from_envelope.request_id, "r-1");
  EXPECT_TRUE(from_envelope.retryable);
  EXPECT_EQ(from_envelope.attempts, 3);

  // The page is not JSON, so parse_error_body gives nullopt and no envelope is searched; the
  // status comes from the exception, not from the body.
  const RequestError from_page =
      request_error(zelmorasdkcore::ApiException("GetWylService", 502, "<html>Bad Gateway</html>"));
  EXPECT_EQ(from_page.http_status, 502);
  EXPECT_EQ(from_page.code, std::nullopt);
  EXPECT_EQ(from_page.request_id, std::nullopt);
}

// No answer: the cause is the code.
TEST(RequestError, NamesTheCauseOfNoAnswer) {
  using zelmorasdkcore::TransportCause;
  // One row for each case of the switch in cause_code, including other, which leaves the switch
  // and gets the general word "transport".
  const std::pair<TransportCause, const char*> cases[] = {
      {TransportCause::no_connection, "no-connection"},
      {TransportCause::unknown_host, "unknown-host"},
      {TransportCause::network, "network"},
      {TransportCause::timeout, "timeout"},
      {TransportCause::tls, "tls"},
      {TransportCause::too_large, "too-large"},
      {TransportCause::interrupted, "interrupted"},
      {TransportCause::other, "transport"},
  };
  for (const auto& [cause, code] : cases) {
    SCOPED_TRACE(code);
    zelmorasdkcore::TransportError lost("https://127.0.0.1:1", cause, "reason");
    lost.action = "UpdateWylServiceConfig";
    const RequestError error = request_error(lost);
    EXPECT_EQ(error.action, "UpdateWylServiceConfig");
    EXPECT_EQ(error.http_status, std::nullopt);
    EXPECT_EQ(error.code, code);
    EXPECT_EQ(error.request_id, std::nullopt);
  }
}

// The pause in tenths of a second, the nearest, a half rounded up.
TEST(DescribeRetry, ShowsThePauseToTheNearestTenth) {
  // The rows sit on both sides of the rounding steps: 49 + 50 = 99 gives 0 tenths, 50 + 50 = 100
  // gives 1. With 9950 the sum is 10000, or 100 tenths, which shows that rounding carries into the
  // whole seconds.
  const std::pair<int, const char*> cases[] = {
      {0, "0.0"}, {49, "0.0"}, {50, "0.1"}, {149, "0.1"}, {150, "0.2"}, {9950, "10.0"},
  };
  for (const auto& [milliseconds, shown] : cases) {
    SCOPED_TRACE(milliseconds);
    // Status 0 selects the branch for no answer, so the cause appears in the line and the empty
    // body is not parsed.
    const zelmorasdkcore::RetryNotice notice{.action = "GetWylService",
                                             .status = 0,
                                             .body = "",
                                             .cause = zelmorasdkcore::TransportCause::timeout,
                                             .next_attempt = 2,
                                             .max_attempts = 3,
                                             .pause = std::chrono::milliseconds(milliseconds)};
    EXPECT_EQ(
        describe_retry(notice, zelmorasdkcore::Secrets()),
        std::string("GetWylService 未得到应答（timeout），") + shown + " 秒后重试（第 2/3 次）");
  }
}

}  // namespace
}  // namespace dorv
