/*
 * Drives the local server over raw loopback sockets, in plain text, to pin down its limits and
 * refusals as a client sees them. Each test starts a server on a free port, writes request bytes
 * by hand and compares the raw answer, mostly its status line and body. The handlers answer with
 * the size of the body they got, so an answer also shows how much arrived. The server and the
 * client run in one process, so state that both touch is atomic or under a mutex.
 */
#include "sim/server/local_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_until.h"

namespace sim_server {
namespace {

using test_support::wait_until;

using Clock = std::chrono::steady_clock;

int port_of(const LocalServer& server) {
  const std::string endpoint = server.endpoint();
  return std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
}

// A plain TCP connection to the server, closed when it goes.
class Socket {
 public:
  explicit Socket(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // The kernel completes the connection from the listen backlog, so this can succeed before the
    // server accepts it.
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Socket() { ::close(socket_); }
  // A copy would close the same descriptor twice.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool connected() const { return connected_; }

  bool send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      // One call may take only part of the bytes, so the loop goes on from where it stopped.
      // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the
      // test process.
      const ssize_t count = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (count <= 0) return false;
      sent += static_cast<size_t>(count);
    }
    return true;
  }

  // What arrives until the server closes the connection (or until `until` has
  // come, when given), for 10 s at most.
  std::string answer(std::string_view until = {}) {
    std::string received;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline &&
           (until.empty() || received.find(until) == std::string::npos)) {
      pollfd wait{socket_, POLLIN, 0};
      // Short waits of 100 ms let the loop look at its deadline again while nothing arrives.
      if (::poll(&wait, 1, 100) <= 0) continue;
      char piece[4096];
      const ssize_t count = ::recv(socket_, piece, sizeof piece, 0);
      if (count <= 0) break;
      received.append(piece, static_cast<size_t>(count));
    }
    return received;
  }

 private:
  int socket_;
  bool connected_ = false;
};

// Only the head; the caller appends the body. "Connection: close" makes the server end the
// connection after its answer, so answer() need not sit out the 5 s that an idle connection is
// kept.
std::string post(size_t body_size) {
  return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body_size) + "\r\n\r\n";
}

// Without a line end the whole answer comes back, so an empty answer gives an empty line and
// matches no status.
std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// Socket speaks no TLS, so the server must not either.
ServerOptions plain() {
  ServerOptions options;
  options.tls = false;
  return options;
}

// Answers with the size of the body it got.
void body_size(const RecordedRequest& request, Reply& reply) {
  reply.body = std::to_string(request.body.size());
}

TEST(LocalServer, ServesTheNextRequestAtOnceAfterMoreConnectionsThanItServesTogether) {
  LocalServer server(plain(), body_size);
  constexpr int kBurst = 1100;  // past the 1024 it serves at once
  {
    std::vector<std::unique_ptr<Socket>> burst;
    for (int i = 0; i < kBurst; ++i) {
      burst.push_back(std::make_unique<Socket>(port_of(server)));
      ASSERT_TRUE(burst.back()->connected());
    }
    wait_until([&] { return server.connections() >= 1024; });
    // Exactly 1024: the other 76 are connected but not accepted, hence not counted. This holds
    // only while the burst is younger than the 5 s idle time-out, after which closed connections
    // would make room.
    ASSERT_EQ(server.connections(), 1024) << "the rest wait to be accepted";
  }
  // Every one of them closed: the waiting ones are taken, then the next.
  const Clock::time_point started = Clock::now();
  Socket next(port_of(server));
  ASSERT_TRUE(next.send(post(2) + "ab"));
  const std::string answer = next.answer();
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  // The count covers the 76 that had waited as well: 1100 and the next one make 1101.
  EXPECT_EQ(server.connections(), kBurst + 1);
}

TEST(LocalServer, RefusesABodyWhileTheBodiesHeldWouldPassTheirLimit) {
  ServerOptions options = plain();
  options.bodies_held_limit = 1 << 20;
  std::mutex mutex;
  std::vector<std::string> refusals;
  options.refused = [&](std::string_view line, int status, const std::string& code) {
    std::lock_guard lock(mutex);
    refusals.push_back(std::string(line) + " " + std::to_string(status) + " " + code);
  };
  // The first body, three quarters of the limit, is held while it comes
  // slowly, then while its handler waits.
  constexpr size_t kHeld = 768 << 10;
  std::atomic<bool> handling{false};
  std::atomic<bool> release{false};
  // Declared after the state that its callbacks use, the server is destroyed first, and its stop
  // waits for the connection threads to finish with that state.
  LocalServer server(options, [&](const RecordedRequest& request, Reply& reply) {
    if (request.body.size() == kHeld) {
      handling = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    body_size(request, reply);
  });
  // Until the server answers a body that would pass the limit with 503.
  auto refused_beside = [&] {
    std::string refused;
    wait_until([&] {
      Socket other(port_of(server));
      // 786432 of the 1048576 bytes are held, which leaves 262144, too few for these 524288. The
      // refusal does not wait for the body, so only the answer is checked, not the send.
      other.send(post(512 << 10) + std::string(512 << 10, 'y'));
      refused = other.answer();
      // A 200 means that the body still fitted, and the request is tried again on a new
      // connection.
      return status_line(refused) != "HTTP/1.1 200 OK";
    });
    return refused;
  };
  // It asks to be told to send its body, which the server does only once
  // the body's share is held: no other request can take the budget first.
  Socket slow(port_of(server));
  ASSERT_TRUE(
      slow.send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                "Expect: 100-continue\r\nContent-Length: " +
                std::to_string(kHeld) + "\r\n\r\n"));
  ASSERT_EQ(slow.answer("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  // The server waits at most 5 s for each piece of a body, so the checks before the rest is sent
  // must take less.
  ASSERT_TRUE(slow.send("x"));
  const std::string refused = refused_beside();
  EXPECT_EQ(status_line(refused), "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(refused.find("Connection: close\r\n"), std::string::npos);
  EXPECT_NE(refused.find(R"({"ResponseMetadata":{"Error":{"Code":"ServiceUnavailable")"),
            std::string::npos)
      << refused;
  {
    std::lock_guard lock(mutex);
    // The callback runs before the refusal is written, so its entry is there once the answer has
    // come. There is just one, as the share was held before the first try.
    EXPECT_EQ(refusals, std::vector<std::string>{"POST / HTTP/1.1 503 ServiceUnavailable"});
  }
  // A body that fits beside it is served meanwhile.
  Socket small(port_of(server));
  small.send(post(1000) + std::string(1000, 'z'));
  EXPECT_NE(small.answer().find("\r\n\r\n1000"), std::string::npos);

  ASSERT_TRUE(slow.send(std::string(kHeld - 1, 'x')));
  // From here the body is complete and in the handler, which keeps its share until it returns.
  ASSERT_TRUE(wait_until([&] { return handling.load(); }));
  EXPECT_EQ(status_line(refused_beside()), "HTTP/1.1 503 Service Unavailable");

  // Once the first is done, the limit is whole again.
  release = true;
  EXPECT_NE(slow.answer().find("\r\n\r\n" + std::to_string(kHeld)), std::string::npos);
  Socket again(port_of(server));
  // The share is given back before the answer is written, so slow's answer proves it free. A body
  // of exactly the limit fits only if every share has come back.
  again.send(post(1 << 20) + std::string(1 << 20, 'y'));
  EXPECT_NE(again.answer().find("\r\n\r\n" + std::to_string(1 << 20)), std::string::npos);
}

TEST(LocalServer, RefusesARequestItCannotReadAfterItsHead) {
  const struct {
    const char* name;
    std::string request;
  } cases[] = {
      {"BadChunkSize", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
      {"SpaceInAHeaderName", "GET / HTTP/1.1\r\nHost: x\r\nBad Name: 1\r\n\r\n"},
  };
  LocalServer server(plain(), body_size);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Socket client(port_of(server));
    // Neither request asks for the connection to be closed; the server closes it after any
    // refusal, which ends answer().
    ASSERT_TRUE(client.send(c.request));
    const std::string answer = client.answer();
    EXPECT_EQ(status_line(answer), "HTTP/1.1 400 Bad Request");
    EXPECT_NE(answer.find(R"({"ResponseMetadata":{"Error":{"Code":"InvalidRequest")"),
              std::string::npos)
        << answer;
  }
}

TEST(LocalServer, TellsAClientThatWaitsBeforeItsBodyToSendIt) {
  LocalServer server(plain(), body_size);
  Socket client(port_of(server));
  ASSERT_TRUE(
      client.send("POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                  "Connection: close\r\nContent-Length: 2\r\n\r\n"));
  // The exact match shows that nothing else, such as an early final answer, comes before the body
  // is sent.
  EXPECT_EQ(client.answer("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(client.send("ab"));
  const std::string answer = client.answer();
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(answer.substr(answer.size() - 1), "2");
}

}  // namespace
}  // namespace sim_server
