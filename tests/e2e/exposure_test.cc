// What of a run other users of the machine can see, or the network: the
// secret key not in the process's arguments while it runs, and no request in
// plain HTTP to another host.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/dorv_run.h"

namespace e2e {
namespace {

// The process's arguments as ps reads them, one per NUL.
std::vector<std::string> cmdline_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t end = bytes.find('\0'); end != std::string::npos;
       start = end + 1, end = bytes.find('\0', start)) {
    arguments.push_back(bytes.substr(start, end - start));
  }
  return arguments;
}

class SecretKeyInArgumentsTest : public DorvRunTest, public testing::WithParamInterface<bool> {};

// Read while the baseline wait goes on, long after the key was read.
TEST_P(SecretKeyInArgumentsTest, DoesNotShowWhileTheRunWaits) {
  const bool joined = GetParam();
  serve(kSmallConfig);
  fake.set_default(kQuery, baseline_answer("status=processing"));  // never ready
  std::vector<std::string> args = update_image_args(kServiceId, kImageUrl);
  if (joined) {
    args[2] = "--sk=" + args[3];
    args.erase(args.begin() + 3);
  }
  std::vector<std::string> seen;
  const WhileRunning look = [&](pid_t pid) {
    EXPECT_TRUE(wait_until([&] { return fake.actions().size() >= 3; }));
    seen = cmdline_of(pid);
    kill(pid, SIGTERM);
  };
  const Outcome outcome = run(args, {}, Stdout::pipe, Stderr::pipe, look);
  EXPECT_EQ(outcome.status, 128 + SIGTERM) << outcome.err;

  ASSERT_EQ(seen.size(), args.size() + 1) << "the argument count stays";
  const std::string& key = fake.options().sk;
  for (std::size_t i = 1; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].find(key), std::string::npos) << seen[i];
    const std::string& given = args[i - 1];
    if (given.find(key) == std::string::npos) {
      EXPECT_EQ(seen[i], given);
    } else {
      // Only the value's bytes are gone.
      EXPECT_EQ(seen[i], given.substr(0, given.size() - key.size()) + std::string(key.size(), '*'));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SeparateOrJoined, SecretKeyInArgumentsTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param_info) {
                           return param_info.param ? "Joined" : "Separate";
                         });

// A listener on the loopback that accepts nothing; connection_came() tells
// whether any connection reached it.
class Listener {
 public:
  Listener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no listener";
    }
    port_ = ntohs(address.sin_port);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { close(fd_); }

  int port() const { return port_; }
  bool connection_came() const {
    const int connection = accept(fd_, nullptr, nullptr);
    if (connection < 0) return false;
    close(connection);
    return true;
  }

 private:
  int fd_;
  int port_ = 0;
};

class PlainHttpTest : public DorvRunTest {};

// The proxy would carry the request off the machine in the clear; it is
// refused before any, with nothing sent to the proxy either.
TEST_F(PlainHttpTest, ToAnotherHostIsRefusedBeforeAnyRequest) {
  serve(kSmallConfig);
  const Listener proxy;
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  for (const std::string endpoint : {"http://192.0.2.1", "http://example.invalid:8080"}) {
    SCOPED_TRACE(endpoint);
    const Outcome outcome =
        run(update_image_args(kServiceId, kImageUrl),
            {"ZELMORA_ENDPOINT=" + endpoint, "http_proxy=" + proxy_url, "HTTP_PROXY=" + proxy_url});
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.err, "错误：配置无法使用：ZELMORA_ENDPOINT '" + endpoint +
                               "' 用明文 http，只允许本机地址（127.0.0.0/8、::1、localhost）；"
                               "其他主机请用 https://\n");
    EXPECT_FALSE(proxy.connection_came());
  }
  EXPECT_TRUE(fake.requests().empty());
}

class PlainHttpLoopbackTest : public DorvRunTest {
 protected:
  PlainHttpLoopbackTest() : DorvRunTest(plain_http()) {}
  static fake_service::Options plain_http() {
    fake_service::Options options;
    options.tls = false;
    return options;
  }
};

TEST_F(PlainHttpLoopbackTest, ToThisMachineIsAccepted) {
  serve(kSmallConfig);
  ASSERT_EQ(fake.endpoint().rfind("http://127.0.0.1:", 0), 0u) << fake.endpoint();
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl));
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_FALSE(fake.requests().empty());
}

// The shell's proxy, and a no_proxy that does not name the host, leave the
// request to this machine going straight to it.
TEST_F(PlainHttpLoopbackTest, GoesPastTheShellsProxy) {
  serve(kSmallConfig);
  const Listener proxy;
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  const Outcome outcome = run(update_image_args(kServiceId, kImageUrl),
                              {"http_proxy=" + proxy_url, "HTTP_PROXY=" + proxy_url,
                               "all_proxy=" + proxy_url, "no_proxy=example.invalid"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_FALSE(fake.requests().empty());
  EXPECT_FALSE(proxy.connection_came());
}

}  // namespace
}  // namespace e2e
