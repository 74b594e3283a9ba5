// The server side of TLS towards a proxied program, with OpenSSL working on the connection's
// socket itself: records go straight between OpenSSL's buffers and the socket, many of them per
// write, and a coroutine waits on the socket only when OpenSSL asks to read or write more.
//
// Used on the socket's executor only, one operation at a time. The socket stays the caller's and
// must outlive this; closing it ends a wait in progress, and from then on every operation fails
// without touching its descriptor. Nothing is sent when this is destroyed.
#pragma once

#include <openssl/ssl.h>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "common/bytes.h"

namespace tamberlyn::relay::proxy {

class SocketTls {
 public:
  // An SSL of `context` (its certificates, callbacks and protocol versions) on `socket`, which is
  // made non-blocking. `received` are bytes already read from the socket (a client hello behind
  // the CONNECT head): OpenSSL reads them before any that follow. None when OpenSSL has no room.
  [[nodiscard]] static std::unique_ptr<SocketTls> create(asio::ip::tcp::socket& socket,
                                                         SSL_CTX* context,
                                                         std::span<const std::uint8_t> received);
  ~SocketTls();
  SocketTls(const SocketTls&) = delete;
  SocketTls& operator=(const SocketTls&) = delete;

  // True once the handshake is done; false when it failed or the socket closed.
  asio::awaitable<bool> handshake();
  // At most `into.size()` bytes of the program's; 0 at the end, on an error or a closed socket.
  asio::awaitable<std::size_t> read_some(std::span<std::uint8_t> into);
  // All of `bytes`, or false.
  asio::awaitable<bool> write(std::span<const std::uint8_t> bytes);
  // Sends the close notification, then waits for the program's (the caller bounds the wait by
  // closing the socket).
  asio::awaitable<void> shutdown();

  // What the socket's reads and writes see (OpenSSL's BIO keeps a pointer to it).
  struct Transport {
    int fd = -1;
    SecretBytes received;
    std::size_t taken = 0;
    bool eof = false;
  };

 private:
  struct SslFree {
    void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
  };
  SocketTls(asio::ip::tcp::socket& socket, SSL* ssl, std::span<const std::uint8_t> received);

  // Waits on the socket for what OpenSSL's `ssl_error` asks; false for any other error or once the
  // socket is closed.
  asio::awaitable<bool> wait(int ssl_error);

  asio::ip::tcp::socket& socket_;
  Transport transport_;  // before `ssl_`, whose BIO points at it
  std::unique_ptr<SSL, SslFree> ssl_;
};

}  // namespace tamberlyn::relay::proxy
