#include "relay/proxy/socket_tls.h"

#include <sys/socket.h>

#include <openssl/bio.h>
#include <openssl/err.h>

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tamberlyn::relay::proxy {

namespace {

using Transport = SocketTls::Transport;

// One write call of OpenSSL's at most: a multiple of the record size, so that every record but a
// body's last is full. Between two of them the proxy thread's other connections get a turn.
constexpr std::size_t kWriteSliceBytes = std::size_t{1} << 20;

int socket_tls_bio_write(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
  auto* transport = static_cast<Transport*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  ssize_t n = 0;
  do {
    // Never SIGPIPE: a program that went away is an error of this connection only.
    n = ::send(transport->fd, data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) {
    *written = static_cast<std::size_t>(n);
    return 1;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
  return 0;
}

int socket_tls_bio_read(BIO* bio, char* out, std::size_t size, std::size_t* read) {
  auto* transport = static_cast<Transport*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (transport->taken < transport->received.size()) {
    const std::size_t n = std::min(size, transport->received.size() - transport->taken);
    std::memcpy(out, transport->received.data() + transport->taken, n);
    transport->taken += n;
    if (transport->taken == transport->received.size()) transport->received.clear();
    *read = n;
    return 1;
  }
  ssize_t n = 0;
  do {
    n = ::recv(transport->fd, out, size, 0);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    *read = static_cast<std::size_t>(n);
    return 1;
  }
  if (n == 0) {
    transport->eof = true;
  } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
    BIO_set_retry_read(bio);
  }
  return 0;
}

long socket_tls_bio_ctrl(BIO* bio, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF:
      return static_cast<Transport*>(BIO_get_data(bio))->eof ? 1 : 0;
    default:
      return 0;
  }
}

// Made once and kept for the process.
BIO_METHOD* socket_tls_bio_method() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tmbl proxy socket");
    if (m == nullptr) return m;
    if (BIO_meth_set_write_ex(m, &socket_tls_bio_write) != 1 ||
        BIO_meth_set_read_ex(m, &socket_tls_bio_read) != 1 ||
        BIO_meth_set_ctrl(m, &socket_tls_bio_ctrl) != 1) {
      BIO_meth_free(m);
      return static_cast<BIO_METHOD*>(nullptr);
    }
    return m;
  }();
  return method;
}

}  // namespace

std::unique_ptr<SocketTls> SocketTls::create(asio::ip::tcp::socket& socket, SSL_CTX* context,
                                             std::span<const std::uint8_t> received) {
  asio::error_code ec;
  socket.non_blocking(true, ec);
  if (ec) return nullptr;
  BIO_METHOD* method = socket_tls_bio_method();
  if (method == nullptr) return nullptr;
  SSL* ssl = SSL_new(context);
  if (ssl == nullptr) return nullptr;
  BIO* bio = BIO_new(method);
  if (bio == nullptr) {
    SSL_free(ssl);
    return nullptr;
  }
  std::unique_ptr<SocketTls> tls(new SocketTls(socket, ssl, received));
  BIO_set_data(bio, &tls->transport_);
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl, bio, bio);
  return tls;
}

SocketTls::SocketTls(asio::ip::tcp::socket& socket, SSL* ssl,
                     std::span<const std::uint8_t> received)
    : socket_(socket), ssl_(ssl) {
  transport_.fd = socket.native_handle();
  transport_.received = SecretBytes(received);
  SSL_set_accept_state(ssl);
  // No partial writes: one SSL_write_ex sends every record of its buffer until the socket is full,
  // and is called again with the same buffer once it has room. Buffers go back while idle.
  SSL_set_mode(ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
}

SocketTls::~SocketTls() = default;

asio::awaitable<bool> SocketTls::wait(int ssl_error) {
  if (ssl_error != SSL_ERROR_WANT_READ && ssl_error != SSL_ERROR_WANT_WRITE) co_return false;
  if (!socket_.is_open()) co_return false;
  const auto direction = ssl_error == SSL_ERROR_WANT_READ ? asio::ip::tcp::socket::wait_read
                                                          : asio::ip::tcp::socket::wait_write;
  asio::error_code ec;
  co_await socket_.async_wait(direction, asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec && socket_.is_open();
}

asio::awaitable<bool> SocketTls::handshake() {
  while (socket_.is_open()) {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_.get());
    if (result == 1) co_return true;
    if (!co_await wait(SSL_get_error(ssl_.get(), result))) break;
  }
  co_return false;
}

asio::awaitable<std::size_t> SocketTls::read_some(std::span<std::uint8_t> into) {
  if (into.empty()) co_return 0;
  while (socket_.is_open()) {
    ERR_clear_error();
    std::size_t n = 0;
    const int result = SSL_read_ex(ssl_.get(), into.data(), into.size(), &n);
    if (result == 1) co_return n;
    if (!co_await wait(SSL_get_error(ssl_.get(), result))) break;
  }
  co_return 0;
}

asio::awaitable<bool> SocketTls::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::span<const std::uint8_t> slice =
        bytes.first(std::min(bytes.size(), kWriteSliceBytes));
    while (true) {
      if (!socket_.is_open()) co_return false;
      ERR_clear_error();
      std::size_t n = 0;
      const int result = SSL_write_ex(ssl_.get(), slice.data(), slice.size(), &n);
      if (result == 1) break;
      if (!co_await wait(SSL_get_error(ssl_.get(), result))) co_return false;
    }
    bytes = bytes.subspan(slice.size());
    if (!bytes.empty()) co_await asio::post(socket_.get_executor(), asio::use_awaitable);
  }
  co_return socket_.is_open();
}

asio::awaitable<void> SocketTls::shutdown() {
  while (socket_.is_open()) {
    ERR_clear_error();
    int result = SSL_shutdown(ssl_.get());
    // 0: ours went out, the program's is still to come.
    if (result == 0) result = SSL_shutdown(ssl_.get());
    if (result == 1) co_return;
    if (!co_await wait(SSL_get_error(ssl_.get(), result))) co_return;
  }
}

}  // namespace tamberlyn::relay::proxy
