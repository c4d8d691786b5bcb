/*
 * Tests the fake service from outside, through libcurl, checking both what a client receives and
 * what the fake says it recorded. A test scripts answers on a FakeService, describes a request as
 * a Fetch and gets back a Reply. Client keeps one handle, so its requests can share a connection,
 * while fetch_once takes a new one for its single request; the connection counts asserted here
 * rest on that difference. Answers must be scripted before the request they are meant for is sent.
 */
#include "fake_service/fake_service.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "fake_service/test_signing.h"

namespace fake_service {
namespace {

// code and status are independent: an answer cut in its body has status 200 and code
// CURLE_PARTIAL_FILE. status stays 0 when no status line arrived.
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string headers;  // as received, status line included
  std::string body;
};

struct Fetch {
  std::string path = "/?Action=Ping";
  std::string method = "GET";
  std::string body;
  std::vector<std::string> headers;
  std::string host = "127.0.0.1";  // other names are resolved to 127.0.0.1
  bool trust_fake_ca = true;
};

// libcurl's callback for body and header bytes alike; text is the string set as WRITEDATA or
// HEADERDATA. Returning anything but size * count would make libcurl abort the transfer.
size_t append(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// One libcurl handle: its requests share a connection while the server keeps it.
class Client {
 public:
  explicit Client(const FakeService& fake) : fake_(fake), curl_(curl_easy_init()) {}
  ~Client() { curl_easy_cleanup(curl_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Reads the fake only before the transfer starts, so the fake may be destroyed while the request
  // is waiting for its answer. A failed transfer is reported in the reply's code, with whatever
  // arrived before it.
  Reply fetch(const Fetch& fetch) {
    std::string port = fake_.endpoint().substr(fake_.endpoint().rfind(':') + 1);
    std::string scheme = fake_.options().tls ? "https://" : "http://";
    std::string url = scheme + fetch.host + ":" + port + fetch.path;
    Reply reply;
    // A header name with nothing after the colon tells libcurl to leave that header out; otherwise
    // it may send "Expect: 100-continue" with a larger body and wait for the go-ahead.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    for (const std::string& header : fetch.headers)
      headers = curl_slist_append(headers, header.c_str());
    // An entry reads HOST:PORT:ADDRESS, so "elsewhere.test" reaches the fake without a DNS lookup,
    // while the URL, and so the certificate check, keeps the name.
    curl_slist* resolve =
        curl_slist_append(nullptr, (fetch.host + ":" + port + ":127.0.0.1").c_str());
    // Options stay on the handle from one fetch to the next. The CA path is one of them:
    // trust_fake_ca = false has its effect only on a handle that has not been given the fake's CA
    // before.
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    // Keeps proxies named in the environment out of the way.
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl_, CURLOPT_RESOLVE, resolve);
    // Without it, libcurl trusts the system's store only.
    if (fetch.trust_fake_ca)
      curl_easy_setopt(curl_, CURLOPT_CAINFO, fake_.ca_bundle_path().c_str());
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, fetch.method.c_str());
    // CUSTOMREQUEST changes only the method's word; this choice decides whether a body is sent.
    // HTTPGET also takes the handle back from an earlier POST.
    if (fetch.method == "GET") {
      curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    } else {
      // libcurl keeps the pointer and does not copy the body, which must therefore live until the
      // transfer ends.
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, fetch.body.c_str());
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(fetch.body.size()));
    }
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &reply.headers);
    reply.code = curl_easy_perform(curl_);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply.status);
    // The lists are not copied either, so they can be freed only once the transfer is over.
    curl_slist_free_all(headers);
    curl_slist_free_all(resolve);
    return reply;
  }

 private:
  const FakeService& fake_;
  CURL* curl_;
};

// The Client is a temporary: its connection closes with it, and the next call opens another.
Reply fetch_once(const FakeService& fake, const Fetch& fetch = Fetch()) {
  return Client(fake).fetch(fetch);
}

Fetch at(const std::string& path) {
  Fetch fetch;
  fetch.path = path;
  return fetch;
}

Answer answer(int status, const std::string& body) {
  Answer answer;
  answer.status = status;
  answer.body = body;
  return answer;
}

TEST(FakeService, RecordsEachRequestAndTheConnectionThatCarriedIt) {
  FakeService fake;
  fake.set_default("Ping", answer(200, result_body("{}")));
  Client first(fake);
  // Covers three cases of decoding: %20 becomes a space, %2B a plus sign, and a name without "="
  // gets an empty value.
  Fetch post = at("/?Action=Ping&Version=2024-12-24&Name=a%20b%2Bc&Flag");
  post.method = "POST";
  post.body = R"({"k":1})";
  post.headers = {"Content-Type: application/json", "X-Custom-Header:  Value"};
  ASSERT_EQ(first.fetch(post).status, 200);
  ASSERT_EQ(first.fetch(Fetch()).status, 200);
  ASSERT_EQ(fetch_once(fake).status, 200);

  std::vector<RecordedRequest> requests = fake.requests();
  ASSERT_EQ(requests.size(), 3u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, post.path);
  EXPECT_EQ(r.query,
            (std::vector<std::pair<std::string, std::string>>{
                {"Action", "Ping"}, {"Version", "2024-12-24"}, {"Name", "a b+c"}, {"Flag", ""}}));
  EXPECT_EQ(r.action(), "Ping");
  EXPECT_EQ(r.header("x-custom-header"), "Value");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.header("host"), fake.endpoint().substr(std::string("https://").size()));
  EXPECT_EQ(r.header("expect"), "");
  EXPECT_EQ(r.body, R"({"k":1})");
  // The request carries no signature, yet it was answered 200: the fake records its verdict and
  // does not refuse the request.
  EXPECT_FALSE(r.signature_valid);
  EXPECT_NE(r.signature_error, "");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_LE(r.received, requests[1].received);

  // Connections are numbered from 1. The first client's two requests share number 1, and
  // fetch_once brings number 2.
  EXPECT_EQ(r.connection, 1);
  EXPECT_EQ(requests[1].connection, 1);
  EXPECT_EQ(requests[2].connection, 2);
  EXPECT_EQ(fake.connections(), 2);
  EXPECT_EQ(fake.actions(), (std::vector<std::string>{"Ping", "Ping", "Ping"}));
}

TEST(FakeService, AnswersScriptedInOrderThenTheDefaultThenNotFound) {
  FakeService fake;
  fake.script("Get", answer(200, "first"));
  Answer unavailable = answer(503, "second");
  unavailable.headers = {{"Retry-After", "2"}, {"Content-Type", "text/plain"}};
  fake.script("Get", unavailable);
  fake.set_default("Get", answer(200, "default"));
  Client client(fake);
  auto get = [&](const std::string& path) { return client.fetch(at(path)); };

  // Uses up no scripted answer, though its query names the action: the next request still gets
  // "first".
  Reply not_found_path = get("/elsewhere?Action=Get");
  EXPECT_EQ(not_found_path.status, 404);
  Reply first = get("/?Action=Get");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "first");
  EXPECT_NE(first.headers.find("Content-Type: application/json"), std::string::npos);
  Reply second = get("/?Action=Get");
  EXPECT_EQ(second.status, 503);
  EXPECT_EQ(second.body, "second");
  EXPECT_NE(second.headers.find("Retry-After: 2\r\n"), std::string::npos) << second.headers;
  EXPECT_NE(second.headers.find("Content-Type: text/plain\r\n"), std::string::npos);
  // Asked twice, because a default is not used up as a scripted answer is.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(get("/?Action=Get").body, "default");

  Reply other = get("/?Action=Other");
  EXPECT_EQ(other.status, 404);
  nlohmann::json error = nlohmann::json::parse(other.body);
  EXPECT_EQ(error["ResponseMetadata"]["Error"]["Code"], "NotFound");
  EXPECT_NE(error["ResponseMetadata"]["Error"]["Message"].get<std::string>().find("Other"),
            std::string::npos);

  fake.clear();
  EXPECT_TRUE(fake.requests().empty());
  // The default went with clear(), so this is 404, and it is the only request on record.
  EXPECT_EQ(get("/?Action=Get").status, 404);
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(FakeService, DelaysAnAnswer) {
  FakeService fake;
  const auto delay = std::chrono::milliseconds(150);
  Answer late = answer(200, "late");
  late.delay = delay;
  fake.script("Ping", late);
  // Taken before connecting. Only a lower bound is checked, so a slow machine cannot fail the
  // test.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch_once(fake).body, "late");
  EXPECT_GE(std::chrono::steady_clock::now() - start, delay);
}

TEST(FakeService, StreamsABodyOfSpacesOfTheLengthAsked) {
  FakeService fake;
  Answer spaces;
  // 1048576 + 3 = 1048579 bytes.
  spaces.spaces_streamed = (1 << 20) + 3;  // more than one piece, and not whole pieces
  fake.script("Ping", spaces);
  const Reply reply = fetch_once(fake);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, std::string(spaces.spaces_streamed, ' '));
}

TEST(FakeService, StopsWithoutWaitingForADelayedAnswerOrAnIdleConnection) {
  auto fake = std::make_unique<FakeService>();
  fake->set_default("Ping", answer(200, "now"));
  Answer never = answer(200, "never");
  never.delay = std::chrono::hours(1);
  fake->script("Slow", never);
  Client idle(*fake);
  ASSERT_EQ(idle.fetch(Fetch()).status, 200);
  // The loop below waits for two requests on record, the idle client's and this one. The second is
  // then inside its hour of delay, and its thread is done with the fake object, which can be
  // destroyed under it.
  std::thread waiting([&] { fetch_once(*fake, at("/?Action=Slow")); });
  while (fake->requests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  fake.reset();  // must return; the test's time limit catches a hang
  waiting.join();
}

TEST(FakeService, CertificateVerifiesForItsNamesOnly) {
  const std::vector<std::string> both = {"127.0.0.1", "localhost"};
  // The third and fourth cases fail on the name, as the CA is trusted; the last fails on the CA,
  // as the name is right.
  const struct {
    std::vector<std::string> names;
    const char* host;
    bool trust_fake_ca;
    CURLcode code;
  } cases[] = {
      {both, "127.0.0.1", true, CURLE_OK},
      {both, "localhost", true, CURLE_OK},
      {both, "elsewhere.test", true, CURLE_PEER_FAILED_VERIFICATION},
      {{"localhost"}, "127.0.0.1", true, CURLE_PEER_FAILED_VERIFICATION},
      {both, "127.0.0.1", false, CURLE_PEER_FAILED_VERIFICATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + (c.trust_fake_ca ? "" : " without the fake's CA"));
    Options options;
    options.certificate_names = c.names;
    FakeService fake(options);
    fake.set_default("Ping", answer(200, "ok"));
    Fetch fetch;
    fetch.host = c.host;
    fetch.trust_fake_ca = c.trust_fake_ca;
    Reply reply = fetch_once(fake, fetch);
    EXPECT_EQ(reply.code, c.code) << curl_easy_strerror(reply.code);
  }
}

TEST(FakeService, FaultsEndTheConnectionShortOfAWholeAnswer) {
  const std::string body = result_body(R"({"Value":"0123456789abcdef"})");
  const struct {
    bool tls;
    Answer::Fault fault;
    CURLcode code;
    long status;  // 0: no status line arrived
  } cases[] = {
      {true, Answer::Fault::cut_body, CURLE_PARTIAL_FILE, 200},
      {false, Answer::Fault::cut_body, CURLE_PARTIAL_FILE, 200},
      {true, Answer::Fault::close_before_answer, CURLE_GOT_NOTHING, 0},
      {false, Answer::Fault::close_before_answer, CURLE_GOT_NOTHING, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tls ? "TLS " : "plain ") +
                 (c.fault == Answer::Fault::cut_body ? "cut_body" : "close_before_answer"));
    Options options;
    options.tls = c.tls;
    FakeService fake(options);
    Answer faulty = answer(200, body);
    faulty.fault = c.fault;
    fake.script("Ping", faulty);
    fake.set_default("Ping", answer(200, "whole"));
    // A new client for each case also keeps libcurl from hiding a fault: when a reused connection
    // ends without a byte, libcurl sends the request again by itself.
    Client client(fake);
    Reply reply = client.fetch(Fetch());
    EXPECT_EQ(reply.code, c.code) << curl_easy_strerror(reply.code);
    EXPECT_EQ(reply.status, c.status);
    if (c.fault == Answer::Fault::cut_body) {
      EXPECT_NE(reply.headers.find("Content-Length: " + std::to_string(body.size())),
                std::string::npos);
      // Half is rounded down, so an odd length loses the larger part.
      EXPECT_EQ(reply.body, body.substr(0, body.size() / 2));
    } else {
      EXPECT_EQ(reply.headers, "");
      EXPECT_EQ(reply.body, "");
    }
    // The connection is gone: the next request needs a new one.
    EXPECT_EQ(client.fetch(Fetch()).body, "whole");
    // One connection for the faulty answer and one for the whole answer after it.
    EXPECT_EQ(fake.connections(), 2);
  }
}

// Each kind of a schedule's attempt: what the client gets, and whether the
// fake records the change as done.
TEST(FakeService, PlaysEachScheduledAttemptAndRecordsWhatActed) {
  const struct {
    Attempt attempt;
    CURLcode code;
    long status;
    bool acts;
  } cases[] = {
      {Attempt::acted_and_answered, CURLE_OK, 200, true},
      {Attempt::acted_then_dropped, CURLE_GOT_NOTHING, 0, true},
      {Attempt::dropped_without_acting, CURLE_GOT_NOTHING, 0, false},
      {Attempt::acted_then_5xx, CURLE_OK, 504, true},
      {Attempt::failed_5xx_without_acting, CURLE_OK, 504, false},
      {Attempt::throttled_429, CURLE_OK, 429, false},
      {Attempt::conflict_409, CURLE_OK, 409, false},
  };
  FakeService fake;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.attempt));
    // Empties the record as well, so that acted() below holds this case's requests alone.
    fake.clear();
    // 504 is passed for every kind but shows only in the two 5xx ones; the others keep their own
    // status or send none.
    fake.script("Ping", scheduled_answer(c.attempt, result_body("{}"), 504));
    // Succeeds without acts being set, so it must stay out of acted(): a 200 alone does not count
    // as a change made.
    fake.script("Other", answer(200, result_body("{}")));
    const Reply reply = fetch_once(fake);
    EXPECT_EQ(reply.code, c.code) << curl_easy_strerror(reply.code);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(fetch_once(fake, at("/?Action=Other")).status, 200);
    EXPECT_EQ(fake.acted(), c.acts ? std::vector<std::string>{"Ping"} : std::vector<std::string>{});
  }
}

TEST(FakeService, ChecksTheSignatureWithItsKeyPair) {
  FakeService fake;
  fake.set_default("GetWylService", answer(200, result_body("{}")));
  // The key id stays the fake's own in both rounds; only the secret differs.
  for (const std::string& sk : {fake.options().sk, std::string("not-the-secret")}) {
    ClientRequest request;
    // The host is part of what is signed, so it must equal the Host header libcurl sends, port
    // included.
    request.host = fake.endpoint().substr(std::string("https://").size());
    request.body = R"({"ServiceId":"s-1"})";
    request.sk = sk;
    Fetch fetch = at(target_of(request));
    // Method and body must likewise be the ones signed; ClientRequest's method is POST unless set.
    fetch.method = "POST";
    fetch.body = request.body;
    for (const auto& [name, value] : signed_headers(request)) {
      fetch.headers.push_back(std::string(name).append(": ").append(value));
    }
    ASSERT_EQ(fetch_once(fake, fetch).status, 200);
  }
  std::vector<RecordedRequest> requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].signature_valid) << requests[0].signature_error;
  EXPECT_FALSE(requests[1].signature_valid);
  EXPECT_EQ(requests[1].signature_error, "the signature does not match");
}

TEST(Envelope, RequestIdsCountFromOneForEachFakeMade) {
  for (int made = 0; made < 2; ++made) {
    // Made only for its effect on the ids: construction restarts the count, which the second round
    // proves. result_body and error_body draw on the same count, hence fake-1 and then fake-2.
    FakeService fake;
    EXPECT_EQ(nlohmann::json::parse(result_body("{}"))["ResponseMetadata"]["RequestId"], "fake-1");
    EXPECT_EQ(nlohmann::json::parse(error_body("E", "m"))["ResponseMetadata"]["RequestId"],
              "fake-2");
  }
}

TEST(Envelope, ErrorMessageIsEscapedAndResultInsertedAsGiven) {
  // A quote, a backslash, a line break, a control character and non-ASCII text must all come back
  // unchanged from parsing.
  const std::string message = "say \"no\"\\\n\x01 中文";
  nlohmann::json error = nlohmann::json::parse(error_body("Conflict", message));
  EXPECT_EQ(error["ResponseMetadata"]["Error"]["Code"], "Conflict");
  EXPECT_EQ(error["ResponseMetadata"]["Error"]["Message"], message);
  EXPECT_TRUE(error["ResponseMetadata"]["RequestId"].is_string());

  // 30 digits do not fit in 64 bits: parsing and writing the number again would change it, so the
  // text itself is compared.
  const std::string result = R"({"Big":123456789012345678901234567890})";
  const std::string body = result_body(result);
  // The envelope ends with the result and one closing brace, which is the 1 taken off beside the
  // result's size.
  EXPECT_EQ(body.substr(body.size() - result.size() - 1), result + "}");
  EXPECT_TRUE(nlohmann::json::parse(body)["ResponseMetadata"]["RequestId"].is_string());
}

}  // namespace
}  // namespace fake_service
