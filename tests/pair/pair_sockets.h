// Real TCP connections on the loopback interface for the pairing tests, and channels over them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/time.h"
#include "pair/channel.h"
#include "pair/discovery.h"

namespace tamberlyn::pair::test {

// Two ends of one TCP connection on 127.0.0.1.
inline std::pair<fs::UniqueFd, fs::UniqueFd> tcp_pair() {
  fs::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  EXPECT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(listener.get(), 1), 0);
  EXPECT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  fs::UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::UniqueFd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  return {std::move(client), std::move(server)};
}

inline CancelFlag new_flag() { return std::make_shared<std::atomic<bool>>(false); }

// A channel over `fd` as setup_pair_connection builds it, with a code deadline far ahead.
inline std::unique_ptr<PairChannel> channel_over(fs::UniqueFd fd, CancelFlag flag = new_flag(),
                                                 const MonotonicClock* clock =
                                                     &system_monotonic_clock()) {
  auto channel = setup_pair_connection(std::move(fd), std::move(flag),
                                       clock->now() + std::chrono::hours(1), clock);
  EXPECT_TRUE(channel.has_value());
  return channel ? std::move(*channel) : nullptr;
}

// Writes raw bytes to a socket end.
inline void write_raw(const fs::UniqueFd& fd, std::span<const std::uint8_t> bytes) {
  ASSERT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

}  // namespace tamberlyn::pair::test
