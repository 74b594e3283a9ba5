// The line reader and writer over real socket pairs, and the endpoint names.
#include "broker/platform/line_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "broker/platform/local_socket.h"
#include "common/fs.h"

namespace tamberlyn::broker {
namespace {

using namespace std::chrono_literals;

struct Pair {
  fs::UniqueFd reader;
  fs::UniqueFd peer;
};

Pair socket_pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  return {fs::UniqueFd(fds[0]), fs::UniqueFd(fds[1])};
}

// Sends everything from a thread, so lines larger than the socket buffer get through.
std::thread send_async(int fd, std::string bytes, bool close_after = false) {
  return std::thread([fd, bytes = std::move(bytes), close_after] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (close_after) ::shutdown(fd, SHUT_WR);
  });
}

std::string text(const SecretBytes& b) { return std::string(b.view()); }

TEST(ReadRequestLine, LineLengthsAndWhatFollowsTheNewline) {
  struct Row {
    const char* name;
    std::string bytes;
    bool ok;
  };
  const std::vector<Row> rows = {
      {"65,536 bytes with the newline", std::string(65'535, 'a') + "\n", true},
      {"65,537 bytes with the newline", std::string(65'536, 'a') + "\n", false},
      {"65,536 bytes without a newline, then more", std::string(65'537, 'a'), false},
      {"carriage return and line feed after the newline", "{}\n\r\n", true},
      {"another byte after the newline", "{}\nx", false},
      {"empty line", "\n", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pair p = socket_pair();
    // Short rows are written before the read starts, so what follows the newline arrives in the
    // same read.
    std::thread sender = send_async(p.peer.get(), row.bytes, true);
    if (row.bytes.size() < 100) sender.join();
    auto line = read_request_line(p.reader.get(), 2s, nullptr);
    if (sender.joinable()) sender.join();
    ASSERT_EQ(line.has_value(), row.ok);
    if (row.ok) {
      EXPECT_EQ(text(*line), row.bytes.substr(0, row.bytes.find('\n') + 1));
    }
  }
}

TEST(ReadRequestLine, NeverReturnsAPartialLine) {
  Pair p = socket_pair();
  send_async(p.peer.get(), "{\"protocol\":5", true).join();
  auto line = read_request_line(p.reader.get(), 1s, nullptr);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error(), LineReadError::Invalid);
}

TEST(ReadRequestLine, IdlePeerTimesOutAndZeroMeansTenMilliseconds) {
  for (auto timeout : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(60ms)}) {
    Pair p = socket_pair();
    const auto start = std::chrono::steady_clock::now();
    auto line = read_request_line(p.reader.get(), timeout, nullptr);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error(), LineReadError::TimedOut);
    EXPECT_GE(took, std::max<std::chrono::nanoseconds>(timeout, 10ms));
    EXPECT_LT(took, std::max<std::chrono::nanoseconds>(timeout, 10ms) + 200ms);
  }
}

TEST(ReadRequestLine, SlowSenderIsCutOffAtTheFirstPauseAfterTheDeadline) {
  // The deadline ends the read at the first moment no data is waiting after it, even while a
  // line is still coming a byte at a time.
  Pair p = socket_pair();
  std::atomic<bool> done{false};
  std::thread slow([&] {
    for (int i = 0; i < 200 && !done.load(); ++i) {
      (void)::send(p.peer.get(), "a", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(5ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  auto line = read_request_line(p.reader.get(), 50ms, nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  done = true;
  slow.join();
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error(), LineReadError::TimedOut);
  EXPECT_LT(took, 500ms);
}

TEST(ReadRequestLine, StopFlagEndsTheRead) {
  Pair p = socket_pair();
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    stop = true;
  });
  auto line = read_request_line(p.reader.get(), 5s, &stop);
  setter.join();
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error(), LineReadError::Invalid);
}

TEST(ReadRequestLine, LargerCapForReplies) {
  Pair p = socket_pair();
  const std::string reply = std::string(1'000'000, 'r') + "\n";
  std::thread sender = send_async(p.peer.get(), reply);
  auto line = read_request_line(p.reader.get(), 5s, nullptr, LineLimits{4'194'304, 65'536});
  sender.join();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), reply.size());
}

TEST(WriteResponseLine, WritesAllToAReaderAndTimesOutOnOneThatReadsNothing) {
  const std::string big(2'000'000, 'b');
  {
    Pair p = socket_pair();
    std::string got;
    std::thread reader([&] {
      char buffer[65536];
      for (;;) {
        const ssize_t n = ::recv(p.peer.get(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
      }
    });
    ASSERT_TRUE(set_nonblocking(p.reader.get()));
    auto written = write_response_line(p.reader.get(), as_bytes(big), 5s);
    EXPECT_TRUE(written) << written.error().message;
    p.reader.reset();
    reader.join();
    EXPECT_EQ(got.size(), big.size());
  }
  {
    Pair p = socket_pair();
    ASSERT_TRUE(set_nonblocking(p.reader.get()));
    const auto start = std::chrono::steady_clock::now();
    auto written = write_response_line(p.reader.get(), as_bytes(big), 50ms);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, IoErrorKind::TimedOut);
    EXPECT_EQ(written.error().message, kBrokerResponseText);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
  {
    // A peer that went away: an error, and no SIGPIPE ends the test program.
    Pair p = socket_pair();
    p.peer.reset();
    auto written = write_response_line(p.reader.get(), as_bytes(std::string_view("x\n")), 50ms);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().os_error, EPIPE);
  }
}

TEST(EndpointName, KindsAndLengths) {
  EXPECT_TRUE(make_endpoint_name("/run/x/broker.sock", "filesystem"));
  EXPECT_TRUE(make_endpoint_name("tamberlyn-broker", "namespaced"));
  for (std::string_view kind : {"Filesystem", "", "filesystem "}) {
    auto name = make_endpoint_name("/run/x/broker.sock", kind);
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error().kind, IoErrorKind::InvalidInput);
    EXPECT_EQ(name.error().message, kUnsupportedEndpointText);
  }
  const std::string longest = "/" + std::string(kMaxSocketPathBytes - 1, 'p');
  EXPECT_TRUE(make_endpoint_name(longest, "filesystem"));
  auto too_long = make_endpoint_name(longest + "p", "filesystem");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind, IoErrorKind::InvalidInput);
  EXPECT_EQ(too_long.error().message, "socket path too long: 108 bytes, at most 107");
  EXPECT_FALSE(make_endpoint_name(std::string("/a\0b", 4), "filesystem"));
}

}  // namespace
}  // namespace tamberlyn::broker
