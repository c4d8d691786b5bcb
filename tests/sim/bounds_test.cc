// One client cannot take the simulator down: what it may send is bounded in
// size and time, and the simulator serves on beside it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/dorv_run.h"
#include "sim/seed.h"
#include "sim/simulator.h"

namespace dorv_sim {
namespace {

using Clock = std::chrono::steady_clock;

// A raw TCP connection to the simulator, for sending what no HTTP client sends.
class RawClient {
 public:
  explicit RawClient(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(socket_); }

  bool connected() const { return connected_; }

  // False once the simulator no longer takes bytes.
  bool send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t count = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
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
      if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
      char piece[4096];
      const ssize_t count = ::recv(socket_, piece, sizeof piece, 0);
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
  int socket_;
  bool connected_ = false;
  bool closed_ = false;
};

class BoundsTest : public testing::Test {
 protected:
  static SimulatorOptions plain_http() {
    SimulatorOptions options;
    options.tls = false;
    return options;
  }

  int port() const {
    return std::stoi(simulator.endpoint().substr(simulator.endpoint().rfind(':') + 1));
  }

  // The tool's usual run against the simulator.
  e2e::Outcome update_image() {
    return e2e::run_program({DORV_BINARY, "--ak", kDefaultAk, "--sk", kDefaultSk, "wyl",
                             "update-image", kDemoServiceId, "reg.example/app:v2"},
                            {"ZELMORA_ENDPOINT=" + simulator.endpoint()});
  }

  std::vector<std::string> log() {
    std::lock_guard lock(log_mutex);
    return log_lines;
  }

  std::mutex log_mutex;
  std::vector<std::string> log_lines;
  Simulator simulator{plain_http(), demo_services(), [this](const std::string& line) {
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

TEST_F(BoundsTest, RefusesWhatPassesABoundAndServesOn) {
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
    RawClient client(port());
    ASSERT_TRUE(client.connected());
    client.send(c.request);
    client.finish();
    const std::string answer = client.answer(Clock::now() + std::chrono::seconds(10));
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.status_line) << answer.substr(0, 300);
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
    EXPECT_NE(answer.find(R"({"ResponseMetadata":{"Error":{"Code":")" + c.code + R"(")"),
              std::string::npos)
        << answer.substr(0, 300);
    EXPECT_TRUE(client.closed());
    expected_log.push_back(c.request.substr(0, c.request.find(' ')) + " " +
                           (c.code == "RequestLineTooLong" ? "GetTovMyBaseline" : "GetWylService") +
                           " " + c.status_line.substr(9, 3) + " " + c.code);
  }
  EXPECT_EQ(log(), expected_log);

  const e2e::Outcome outcome = update_image();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
}

TEST_F(BoundsTest, CutsClientsThatSendTheirHeadsSlowlyAndServesOthersMeanwhile) {
  // More than a pool of a few threads would hold: each sends a byte a second.
  constexpr int kSlowClients = 16;
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < kSlowClients; ++i) {
    slow.push_back(std::make_unique<RawClient>(port()));
    ASSERT_TRUE(slow.back()->connected());
  }
  const Clock::time_point started = Clock::now();
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    const std::string head = kRequestLine + "Host: 127.0.0.1\r\nX-Slow: " + std::string(100, 'a');
    for (size_t at = 0; at < head.size() && !done; ++at) {
      for (auto& client : slow) client->send(head.substr(at, 1));
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });

  const e2e::Outcome outcome = update_image();
  const auto run_time = Clock::now() - started;
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // A lone run takes about 2 s; held up behind the slow clients, it took 41 s.
  EXPECT_LT(run_time, std::chrono::seconds(10));

  // Cut 5 s after their first byte, without an answer.
  for (auto& client : slow) {
    EXPECT_EQ(client->answer(started + std::chrono::seconds(15)), "");
    EXPECT_TRUE(client->closed());
  }
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(15));
  done = true;
  trickle.join();
}

}  // namespace
}  // namespace dorv_sim
