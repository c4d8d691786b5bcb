// One client cannot take the simulator down: what it may send is bounded in
// size and time, and the simulator serves on beside it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/dorv_run.h"
#include "sim/seed.h"
#include "sim/simulator.h"

namespace dorv_sim {
namespace {

using Clock = std::chrono::steady_clock;

// A raw connection to the simulator, in plain text or TLS, for sending what no
// HTTP client sends.
class RawClient {
 public:
  // ca_path: the CA to trust for TLS; "" for plain text.
  RawClient(int port, const std::string& ca_path) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Every read ends in time, also one of TLS in the middle of a record.
    const timeval limit{.tv_sec = 20, .tv_usec = 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (connected_ && !ca_path.empty()) {
      context_ = SSL_CTX_new(TLS_client_method());
      SSL_CTX_load_verify_locations(context_, ca_path.c_str(), nullptr);
      SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
      ssl_ = SSL_new(context_);
      SSL_set_fd(ssl_, socket_);
      connected_ = SSL_connect(ssl_) == 1;
    }
  }
  ~RawClient() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    ::close(socket_);
  }

  bool connected() const { return connected_; }

  // False once the simulator no longer takes bytes.
  bool send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const long count = write(bytes.data() + sent, bytes.size() - sent);
      if (count <= 0) return false;
      sent += static_cast<size_t>(count);
    }
    return true;
  }

  // Says that nothing more is to come.
  void finish() { ::shutdown(socket_, SHUT_WR); }

  // What arrives until the simulator closes the connection, or until the deadline.
  std::string answer(Clock::time_point deadline) {
    std::string received;
    while (true) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd wait{socket_, POLLIN, 0};
      const bool buffered = ssl_ != nullptr && SSL_pending(ssl_) > 0;
      if (left.count() <= 0 ||
          (!buffered && ::poll(&wait, 1, static_cast<int>(left.count())) <= 0)) {
        break;
      }
      char piece[4096];
      const long count = ssl_ != nullptr ? SSL_read(ssl_, piece, sizeof piece)
                                         : ::recv(socket_, piece, sizeof piece, 0);
      if (count <= 0) {
        closed_ = true;
        break;
      }
      received.append(piece, static_cast<size_t>(count));
    }
    return received;
  }

  bool closed() const { return closed_; }

 private:
  long write(const char* data, size_t size) {
    if (ssl_ == nullptr) return ::send(socket_, data, size, MSG_NOSIGNAL);
    // OpenSSL writes with write(), which raises SIGPIPE once the simulator
    // has closed; the signal is taken here instead of ending the test.
    sigset_t pipe;
    sigset_t before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    const int count = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, 1 << 20)));
    const timespec at_once{};
    sigtimedwait(&pipe, nullptr, &at_once);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return count;
  }

  int socket_;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  bool connected_ = false;
  bool closed_ = false;
};

// Over HTTPS when the parameter is true, else plain HTTP.
class BoundsTest : public testing::TestWithParam<bool> {
 protected:
  static SimulatorOptions options() {
    SimulatorOptions options;
    options.tls = GetParam();
    return options;
  }

  std::unique_ptr<RawClient> connect() {
    return std::make_unique<RawClient>(port(), simulator.ca_bundle_path());
  }

  int port() const {
    return std::stoi(simulator.endpoint().substr(simulator.endpoint().rfind(':') + 1));
  }

  // The tool's usual run against the simulator.
  e2e::Outcome update_image() {
    return e2e::run_program({DORV_BINARY, "--ak", kDefaultAk, "--sk", kDefaultSk, "wyl",
                             "update-image", kDemoServiceId, "reg.example/app:v2"},
                            {"ZELMORA_ENDPOINT=" + simulator.endpoint(),
                             "ZELMORA_CA_BUNDLE=" + simulator.ca_bundle_path()});
  }

  std::vector<std::string> log() {
    std::lock_guard lock(log_mutex);
    return log_lines;
  }

  std::mutex log_mutex;
  std::vector<std::string> log_lines;
  Simulator simulator{options(), demo_services(), [this](const std::string& line) {
                        std::lock_guard lock(log_mutex);
                        log_lines.push_back(line);
                      }};
};

const std::string kRequestLine = "POST /?Action=GetWylService&Version=2024-12-24 HTTP/1.1\r\n";

std::string chunked_body_of(size_t size) {
  const std::string chunk(1 << 20, 'x');
  std::string body;
  char length[32];
  std::snprintf(length, sizeof length, "%zx\r\n", chunk.size());
  for (size_t sent = 0; sent < size; sent += chunk.size()) body += length + chunk + "\r\n";
  return body + "0\r\n\r\n";
}

TEST_P(BoundsTest, RefusesWhatPassesABoundAndServesOn) {
  struct Case {
    const char* name;
    std::string request;
    std::string status_line;
    std::string code;
  };
  const Case cases[] = {
      {.name = "BodyAnnouncedOverTheLimit",
       .request = kRequestLine + "Host: x\r\nContent-Length: 2000000000\r\n\r\n",
       .status_line = "HTTP/1.1 413 Payload Too Large",
       .code = "RequestBodyTooLarge"},
      {.name = "BodyAnnouncedBeyond64Bits",
       .request = kRequestLine + "Content-Length: 99999999999999999999999\r\n\r\n",
       .status_line = "HTTP/1.1 413 Payload Too Large",
       .code = "RequestBodyTooLarge"},
      {.name = "ChunkedBodyOverTheLimit",
       .request = kRequestLine + "Transfer-Encoding: chunked\r\n\r\n" + chunked_body_of(66 << 20),
       .status_line = "HTTP/1.1 413 Payload Too Large",
       .code = "RequestBodyTooLarge"},
      {.name = "LengthNotANumber",
       .request = kRequestLine + "Content-Length: 12x\r\n\r\n",
       .status_line = "HTTP/1.1 400 Bad Request",
       .code = "InvalidContentLength"},
      // Sent without its line break: refused once the bound is passed.
      {.name = "HeaderLineOverTheLimit",
       .request = kRequestLine + "X-Long: " + std::string(9000, 'a'),
       .status_line = "HTTP/1.1 431 Request Header Fields Too Large",
       .code = "RequestHeaderFieldsTooLarge"},
      {.name = "TooManyHeaderLines",
       .request =
           [] {
             std::string head = kRequestLine;
             for (int i = 0; i < 101; ++i) head += "X-" + std::to_string(i) + ": 1\r\n";
             return head;
           }(),
       .status_line = "HTTP/1.1 431 Request Header Fields Too Large",
       .code = "RequestHeaderFieldsTooLarge"},
      {.name = "RequestLineOverTheLimit",
       .request = "GET /?Action=GetTovMyBaseline&ImageId=" + std::string(9000, 'a'),
       .status_line = "HTTP/1.1 414 URI Too Long",
       .code = "RequestLineTooLong"},
  };
  std::vector<std::string> expected_log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<RawClient> client = connect();
    ASSERT_TRUE(client->connected());
    client->send(c.request);
    client->finish();
    const std::string answer = client->answer(Clock::now() + std::chrono::seconds(10));
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.status_line) << answer.substr(0, 300);
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
    EXPECT_NE(answer.find(R"({"ResponseMetadata":{"Error":{"Code":")" + c.code + R"(")"),
              std::string::npos)
        << answer.substr(0, 300);
    EXPECT_TRUE(client->closed());
    expected_log.push_back(c.request.substr(0, c.request.find(' ')) + " " +
                           (c.code == "RequestLineTooLong" ? "GetTovMyBaseline" : "GetWylService") +
                           " " + c.status_line.substr(9, 3) + " " + c.code);
  }
  EXPECT_EQ(log(), expected_log);

  const e2e::Outcome outcome = update_image();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
}

// A client that sends a request's head a byte a second, on a thread of its own
// that alone uses its connection (an SSL object is not for two threads at
// once), until the simulator cuts it or the head is all sent.
class SlowClient {
 public:
  explicit SlowClient(std::unique_ptr<RawClient> client) : client_(std::move(client)) {}
  SlowClient(const SlowClient&) = delete;
  SlowClient& operator=(const SlowClient&) = delete;
  ~SlowClient() {
    if (thread_.joinable()) thread_.join();
  }

  bool connected() const { return client_->connected(); }
  void start() {
    thread_ = std::thread([this] { trickle(); });
  }

  struct Seen {
    bool cut = false;           // closed by the simulator before the head was all sent
    std::string answer;         // what arrived before that
    Clock::duration cut_after;  // from the first byte
  };
  // Waits until the simulator has cut the client or it has sent all.
  Seen seen() {
    thread_.join();
    return seen_;
  }

 private:
  void trickle() {
    const std::string head = kRequestLine + "Host: 127.0.0.1\r\nX-Slow: " + std::string(100, 'a');
    const Clock::time_point first_byte = Clock::now();
    for (const char byte : head) {
      if (!client_->send(std::string(1, byte))) break;
      // Reading is the pause between bytes, and sees the cut at once.
      seen_.answer += client_->answer(Clock::now() + std::chrono::seconds(1));
      if (client_->closed()) break;
    }
    seen_.cut_after = Clock::now() - first_byte;
    // A send that fails, or a close seen while reading.
    seen_.cut = client_->closed() || !client_->send("\r\n\r\n");
  }

  std::unique_ptr<RawClient> client_;
  std::thread thread_;
  Seen seen_;
};

TEST_P(BoundsTest, CutsClientsThatSendTheirHeadsSlowlyAndServesOthersMeanwhile) {
  // Far more than a pool of a few threads would hold.
  constexpr int kSlowClients = 32;
  std::vector<std::unique_ptr<SlowClient>> slow;
  for (int i = 0; i < kSlowClients; ++i) {
    slow.push_back(std::make_unique<SlowClient>(connect()));
    ASSERT_TRUE(slow.back()->connected());
  }
  const Clock::time_point started = Clock::now();
  for (auto& client : slow) client->start();

  const e2e::Outcome outcome = update_image();
  const auto run_time = Clock::now() - started;
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // A lone run takes about 2 s. Held up behind the slow clients, it would wait
  // until they are cut, 5 s for each pool's worth of them: 40 s behind a pool
  // of four.
  EXPECT_LT(run_time, std::chrono::seconds(20));

  // Cut without an answer, 5 s after their first byte: the head's time-out,
  // well before the 60 s of a whole request's.
  for (auto& client : slow) {
    const SlowClient::Seen seen = client->seen();
    EXPECT_TRUE(seen.cut);
    EXPECT_EQ(seen.answer, "");
    EXPECT_LT(seen.cut_after, std::chrono::seconds(30));
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, BoundsTest, testing::Bool(), [](const auto& param_info) {
  return param_info.param ? "Https" : "Http";
});

}  // namespace
}  // namespace dorv_sim
