#include "relay/proxy/connection.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "common/threads.h"
#include "relay/proxy/socket_tls.h"

namespace tamberlyn::relay::proxy {

namespace {

using asio::awaitable;
using asio::use_awaitable;
using Tcp = asio::ip::tcp;

constexpr std::size_t kHeadReadBytes = 8'192;
constexpr std::size_t kBodyReadBytes = 65'536;
// A streamed response waits upstream while this much is queued for the program. Enough for the
// two sides to run a while each without waking the other, which on a busy machine is what costs.
constexpr std::size_t kMaxQueuedPieceBytes = 4 << 20;
// Room at a batch's front for its chunk-size line: up to six hexadecimal digits and CR LF.
constexpr std::size_t kChunkHeadRoom = 8;
// Streamed pieces are gathered into batches of at most this many bytes, each written as one
// chunk (its framing makes it a whole 1 MiB block); a batch goes as soon as the writer is free,
// so a slow answer is not held back.
constexpr std::size_t kMaxBatchBytes = (1 << 20) - kChunkHeadRoom - 2;
// A held body of unknown length grows by doubling up to this size; past it, it is given room for
// the largest body held at once, so that it is never copied again. That room is address space
// only: its pages are taken as they are written.
constexpr std::size_t kHeldGrowthBytes = 1 << 20;

// What an upstream exchange hands back to the connection's coroutine, across threads.
struct ResponsePipe {
  std::mutex mutex;
  std::condition_variable room;
  std::optional<ResponseHead> head;
  // A value applies: the whole body, masked, once the exchange has ended.
  std::optional<BodyBuffer> masked;
  bool too_large = false;
  // Streamed: the batch being filled, the full ones and the written ones kept for reuse.
  BodyBuffer filling;
  std::deque<BodyBuffer> ready;
  std::vector<BodyBuffer> spare;
  std::size_t queued = 0;       // body bytes in `filling` and `ready`
  bool writer_waiting = false;  // the coroutine waits for a batch and must be woken for one
  std::optional<RelayEnd> end;
  bool cancelled = false;  // the connection is gone or the proxy stops
};

// What a response's Content-Length tells of its body: the length, when the limit allows it, or
// that the body is larger than the limit.
struct AnnouncedLength {
  std::optional<std::size_t> bytes;
  bool over_limit = false;
};

AnnouncedLength announced_length(const ResponseHead& head) {
  for (const auto& [name, value] : head.headers) {
    if (!equals_ignoring_case(name, "content-length")) continue;
    if (const auto n = parse_content_length(value)) return {static_cast<std::size_t>(*n), false};
    // The client reads the body by this header, so digits it took are a length above the limit.
    const bool digits = !value.empty() && std::all_of(value.begin(), value.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
    return {std::nullopt, digits};
  }
  return {};
}

std::string lower_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

char hex_digit(unsigned v) { return "0123456789abcdef"[v & 0xf]; }

std::string hex_length(std::size_t n) {
  std::string out;
  do {
    out.insert(out.begin(), hex_digit(static_cast<unsigned>(n & 0xf)));
    n >>= 4;
  } while (n != 0);
  return out;
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Tcp::socket socket, std::shared_ptr<ProxyState> state)
      : socket_(std::move(socket)),
        state_(std::move(state)),
        read_timer_(socket_.get_executor()),
        signal_(socket_.get_executor()),
        deadline_(socket_.get_executor()) {}

  ~Connection() { cancel_pipe(); }

  void start() {
    deadline_.expires_after(state_->limits.connection_limit);
    deadline_.async_wait([weak = weak_from_this()](const asio::error_code& ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->close();
    });
    asio::co_spawn(socket_.get_executor(), serve(shared_from_this()), asio::detached);
  }

 private:
  static awaitable<void> serve(std::shared_ptr<Connection> self) {
    co_await self->run();
    self->close();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    asio::error_code ignored;
    socket_.shutdown(Tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    read_timer_.cancel();
    signal_.cancel();
    deadline_.cancel();
    cancel_pipe();
  }

  void cancel_pipe() {
    if (!pipe_) return;
    {
      const std::lock_guard lock(pipe_->mutex);
      pipe_->cancelled = true;
    }
    pipe_->room.notify_all();
  }

  // Wakes the coroutine from a thread of the blocking pool.
  static void notify(const std::weak_ptr<Connection>& weak, const asio::any_io_executor& executor) {
    asio::post(executor, [weak] {
      if (auto self = weak.lock()) self->signal_.cancel();
    });
  }

  awaitable<void> wait_for_signal() {
    signal_.expires_at(asio::steady_timer::time_point::max());
    asio::error_code ec;
    co_await signal_.async_wait(asio::redirect_error(use_awaitable, ec));
  }

  // Runs `job` on the blocking pool and waits for it here; none when the connection closed
  // meanwhile or the pool takes no more work.
  template <class Result>
  awaitable<std::optional<Result>> run_blocking(std::function<Result()> job) {
    auto result = std::make_shared<std::optional<Result>>();
    auto done = std::make_shared<bool>(false);
    const auto executor = socket_.get_executor();
    const bool posted = state_->blocking.post(
        [job = std::move(job), result, done, weak = weak_from_this(), executor] {
          *result = job();
          asio::post(executor, [done, weak] {
            *done = true;
            if (auto self = weak.lock()) self->signal_.cancel();
          });
        });
    if (!posted) co_return std::nullopt;
    while (!*done && !closed_) co_await wait_for_signal();
    if (closed_) co_return std::nullopt;
    co_return std::move(*result);
  }

  static awaitable<std::size_t> read_some(Tcp::socket& socket, std::span<std::uint8_t> into) {
    asio::error_code ec;
    const std::size_t n = co_await socket.async_read_some(asio::buffer(into.data(), into.size()),
                                                          asio::redirect_error(use_awaitable, ec));
    co_return ec ? 0 : n;
  }

  static awaitable<std::size_t> read_some(SocketTls& tls, std::span<std::uint8_t> into) {
    return tls.read_some(into);
  }

  // Appends at most `most` bytes from the stream to the buffer, within the read limit.
  template <class Stream>
  awaitable<bool> read_more(Stream& stream, std::size_t most) {
    if (closed_) co_return false;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + most);
    read_timer_.expires_after(state_->limits.read_limit);
    read_timer_.async_wait([weak = weak_from_this()](const asio::error_code& ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->close();
    });
    const std::size_t n = co_await read_some(stream, buffer_.span().subspan(had, most));
    read_timer_.cancel();
    buffer_.resize(had + n);
    co_return n > 0 && !closed_;
  }

  awaitable<bool> write(Tcp::socket& socket, std::string_view bytes) {
    if (closed_) co_return false;
    asio::error_code ec;
    co_await asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()),
                               asio::redirect_error(use_awaitable, ec));
    if (ec) close();
    co_return !ec;
  }

  awaitable<bool> write(SocketTls& tls, std::span<const std::uint8_t> bytes) {
    if (closed_) co_return false;
    const bool written = co_await tls.write(bytes) && !closed_;
    if (!written) close();
    co_return written;
  }

  awaitable<bool> write(SocketTls& tls, std::string_view bytes) {
    return write(tls, as_bytes(bytes));
  }

  void consume(std::size_t n) {
    auto& bytes = buffer_.vector();
    secure_wipe(bytes.data(), n);
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  }

  template <class Stream>
  awaitable<std::optional<RequestHead>> read_head(Stream& stream) {
    while (true) {
      if (const auto end = find_head_end(buffer_.span())) {
        auto head = parse_proxy_request_head(buffer_.span().first(*end));
        consume(*end);
        co_return head;
      }
      if (buffer_.size() > kMaxHeadBytes) co_return std::nullopt;
      if (!co_await read_more(stream, kHeadReadBytes)) co_return std::nullopt;
    }
  }

  awaitable<void> run() {
    // A. The tunnel, on plain TCP.
    auto connect = co_await read_head(socket_);
    if (!connect) co_return;
    if (!proxy_credentials_match(*connect, std::string_view(state_->password))) {
      co_await write(socket_, kAuthenticationRequiredReply);
      co_return;
    }
    const std::optional<std::string> host =
        connect->method == "CONNECT" ? connect_target_host(connect->target) : std::nullopt;
    if (!host) {
      co_await write(socket_, kForbiddenReply);
      co_return;
    }
    connect.reset();
    // Named, not a temporary inside the co_await: g++ 12 may destroy such a temporary twice.
    std::function<bool()> resolve = [state = state_, host = *host] {
      return resolve_upstream_addresses(state->upstream.resolver, *state->upstream.policy, host,
                                        state->upstream.resolve_limit)
          .has_value();
    };
    const auto reachable = co_await run_blocking<bool>(std::move(resolve));
    if (!reachable) co_return;
    if (!*reachable) {
      co_await write(socket_, kBadGatewayReply);
      co_return;
    }
    if (!co_await write(socket_, kTunnelEstablishedReply)) co_return;

    // Whatever the client sent behind the CONNECT head (its client hello) goes first.
    const std::unique_ptr<SocketTls> tls =
        SocketTls::create(socket_, state_->tls.native_handle(), buffer_.span());
    buffer_.clear();
    if (!tls) co_return;
    if (!co_await tls->handshake() || closed_) co_return;

    // B. The requests inside the tunnel.
    while (co_await serve_request(*tls, *host)) {
    }
    co_await close_tls(*tls);
  }

  awaitable<void> close_tls(SocketTls& tls) {
    if (closed_) co_return;
    // The close notification goes out; the wait for the program's own is bounded.
    read_timer_.expires_after(state_->limits.close_notify_limit);
    read_timer_.async_wait([weak = weak_from_this()](const asio::error_code& ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->close();
    });
    co_await tls.shutdown();
    read_timer_.cancel();
  }

  // The body of one request into `body`; false ends the connection without a reply.
  awaitable<bool> read_body(SocketTls& tls, const RequestHead& head, SecretBytes& body) {
    const HeadHeader* coding = head.find("transfer-encoding");
    const HeadHeader* length = head.find("content-length");
    if (coding != nullptr) {
      if (!equals_ignoring_case(coding->value, "chunked") || length != nullptr) co_return false;
      co_return co_await read_chunked(tls, body);
    }
    if (length == nullptr) co_return true;
    const auto n = parse_content_length(length->value);
    if (!n) co_return false;
    while (buffer_.size() < *n) {
      const std::size_t missing = static_cast<std::size_t>(*n) - buffer_.size();
      if (!co_await read_more(tls, std::min(missing, kBodyReadBytes))) co_return false;
    }
    body = SecretBytes(buffer_.span().first(static_cast<std::size_t>(*n)));
    consume(static_cast<std::size_t>(*n));
    co_return true;
  }

  // One line ending in CR LF from the buffer (reading more as needed), without its CR LF.
  awaitable<std::optional<SecretString>> read_line(SocketTls& tls, std::size_t max_line) {
    while (true) {
      const std::string_view text = buffer_.view();
      const std::size_t end = text.find("\r\n");
      if (end != std::string_view::npos) {
        if (end > max_line) co_return std::nullopt;
        SecretString line(text.substr(0, end));
        consume(end + 2);
        co_return line;
      }
      if (buffer_.size() > kMaxHeadBytes) co_return std::nullopt;
      if (!co_await read_more(tls, kHeadReadBytes)) co_return std::nullopt;
    }
  }

  awaitable<bool> read_chunked(SocketTls& tls, SecretBytes& body) {
    while (true) {
      const auto line = co_await read_line(tls, kMaxChunkLineBytes);
      if (!line) co_return false;
      const auto size = parse_chunk_size_line(*line);
      if (!size) co_return false;
      if (*size == 0) {
        std::size_t trailer = 0;
        while (true) {
          const auto field = co_await read_line(tls, kMaxTrailerBytes);
          if (!field) co_return false;
          trailer += field->size() + 2;
          if (trailer > kMaxTrailerBytes) co_return false;
          if (field->empty()) co_return true;
        }
      }
      if (*size > kMaxRequestBodyBytes - body.size()) co_return false;
      const std::size_t want = static_cast<std::size_t>(*size) + 2;
      while (buffer_.size() < want) {
        if (!co_await read_more(tls, std::min(want - buffer_.size(), kBodyReadBytes))) {
          co_return false;
        }
      }
      if (buffer_.data()[want - 2] != '\r' || buffer_.data()[want - 1] != '\n') co_return false;
      body.append(buffer_.span().first(want - 2));
      consume(want);
    }
  }

  // One request in the tunnel; false ends the connection.
  awaitable<bool> serve_request(SocketTls& tls, const std::string& host) {
    auto head = co_await read_head(tls);
    if (!head) co_return false;
    if (const HeadHeader* expect = head->find("expect");
        expect != nullptr && equals_ignoring_case(expect->value, "100-continue")) {
      if (!co_await write(tls, kContinueReply)) co_return false;
    }
    SecretBytes body;
    if (!co_await read_body(tls, *head, body)) co_return false;
    const HeadHeader* connection = head->find("connection");
    const bool close_after =
        connection != nullptr && equals_ignoring_case(connection->value, "close");

    std::vector<const ProxyBinding*> applicable = applicable_bindings(host, state_->bindings);
    pipe_ = std::make_shared<ResponsePipe>();
    const bool head_method = head->method == "HEAD";
    const auto executor = socket_.get_executor();
    auto job = [state = state_, pipe = pipe_, weak = weak_from_this(), executor, host, applicable,
                head_method, request = std::make_shared<RequestHead>(std::move(*head)),
                request_body = std::make_shared<SecretBytes>(std::move(body))] {
      // A value applies: the body is gathered and searched here, on the exchange's thread.
      std::optional<ReflectedValueMask> whole;
      if (!applicable.empty()) whole.emplace(applicable);
      bool sized = false;  // room for the whole body was taken at the head
      const auto on_head = [&](ResponseHead&& response) {
        bool too_large = false;
        if (whole && !head_method && response.status != 204 && response.status != 304) {
          // The body is taken in one block of the size announced; one that could not be held
          // is refused before it is read.
          const AnnouncedLength length = announced_length(response);
          too_large = length.over_limit;
          if (length.bytes) {
            whole->reserve(*length.bytes);
            sized = true;
          }
        }
        {
          const std::lock_guard lock(pipe->mutex);
          pipe->head = std::move(response);
          pipe->too_large = too_large;
        }
        notify(weak, executor);
      };
      const auto on_body = [&](std::span<const std::uint8_t> piece) -> std::size_t {
        if (whole) {
          if (piece.size() > kMaxRequestBodyBytes - whole->size()) {
            const std::lock_guard lock(pipe->mutex);
            pipe->too_large = true;
            return 0;
          }
          if (!sized && whole->size() + piece.size() > kHeldGrowthBytes) {
            whole->reserve(kMaxRequestBodyBytes);
            sized = true;
          }
          whole->append(piece);
          return piece.size();
        }
        return stream_piece(*pipe, *state, piece, weak, executor) ? piece.size() : 0;
      };
      const auto ticker = [&] {
        const std::lock_guard lock(pipe->mutex);
        return !pipe->cancelled && !pipe->too_large && !state->stopping.load();
      };
      const TunnelRequest tunnel{request->method, request->target, request->headers,
                                 request_body.get()};
      const RelayEnd end = relay_proxy_request(tunnel, host, applicable, state->clients,
                                               state->upstream, on_head, on_body, ticker);
      std::optional<BodyBuffer> masked;
      if (whole && end == RelayEnd::Completed) masked = whole->finish();
      whole.reset();
      {
        const std::lock_guard lock(pipe->mutex);
        pipe->masked = std::move(masked);
        pipe->end = end;
      }
      notify(weak, executor);
    };
    if (!state_->blocking.post(std::move(job))) co_return false;
    const bool ok = co_await write_response(tls, head_method, applicable);
    pipe_.reset();
    co_return ok && !close_after;
  }

  // A piece of a streamed body into the pipe's batches, from the exchange's thread; false when
  // the connection is gone or the proxy stops. Waits while too much is queued.
  static bool stream_piece(ResponsePipe& pipe, const ProxyState& state,
                           std::span<const std::uint8_t> piece,
                           const std::weak_ptr<Connection>& weak,
                           const asio::any_io_executor& executor) {
    std::unique_lock lock(pipe.mutex);
    while (!piece.empty()) {
      while (pipe.queued > kMaxQueuedPieceBytes && !pipe.cancelled && !state.stopping.load()) {
        pipe.room.wait_for(lock, std::chrono::milliseconds(100));
      }
      if (pipe.cancelled || state.stopping.load()) return false;
      BodyBuffer& batch = pipe.filling;
      if (batch.empty()) {
        if (!pipe.spare.empty()) {
          batch = std::move(pipe.spare.back());
          pipe.spare.pop_back();
        }
        static constexpr std::array<std::uint8_t, kChunkHeadRoom> kRoom{};
        batch.append(kRoom);
      }
      const std::size_t take =
          std::min(piece.size(), kChunkHeadRoom + kMaxBatchBytes - batch.size());
      batch.append(piece.first(take));
      piece = piece.subspan(take);
      pipe.queued += take;
      if (batch.size() == kChunkHeadRoom + kMaxBatchBytes) {
        pipe.ready.push_back(std::move(batch));
        batch = BodyBuffer();
      }
    }
    if (pipe.writer_waiting) {
      pipe.writer_waiting = false;
      lock.unlock();
      notify(weak, executor);
    }
    return true;
  }

  enum class PipeWait { HeadOrEnd, End };

  // Waits until the pipe has what `wait` asks for; false when the connection closed.
  awaitable<bool> wait_pipe(PipeWait wait) {
    while (!closed_) {
      {
        const std::lock_guard lock(pipe_->mutex);
        const ResponsePipe& p = *pipe_;
        if (p.end.has_value() || (wait == PipeWait::HeadOrEnd && p.head)) co_return true;
      }
      co_await wait_for_signal();
    }
    co_return false;
  }

  // The next batch of a streamed body: a full one, else whatever is being filled; none (and
  // `ended`) once the exchange has ended and all is written. Waits for one otherwise.
  awaitable<std::optional<BodyBuffer>> next_batch(bool& ended) {
    ended = false;
    while (!closed_) {
      {
        const std::lock_guard lock(pipe_->mutex);
        ResponsePipe& p = *pipe_;
        std::optional<BodyBuffer> batch;
        if (!p.ready.empty()) {
          batch = std::move(p.ready.front());
          p.ready.pop_front();
        } else if (!p.filling.empty()) {
          batch = std::move(p.filling);
          p.filling = BodyBuffer();
        }
        if (batch) {
          p.queued -= batch->size() - kChunkHeadRoom;
          p.room.notify_all();
          co_return batch;
        }
        if (p.end) {
          ended = true;
          co_return std::nullopt;
        }
        p.writer_waiting = true;
      }
      co_await wait_for_signal();
    }
    co_return std::nullopt;
  }

  awaitable<bool> write_response(SocketTls& tls, bool head_method,
                                 const std::vector<const ProxyBinding*>& applicable) {
    if (!co_await wait_pipe(PipeWait::HeadOrEnd)) {
      co_return false;
    }
    std::optional<ResponseHead> response;
    {
      const std::lock_guard lock(pipe_->mutex);
      response = std::move(pipe_->head);
    }
    if (!response) {
      co_await write(tls, kBadGatewayReply);
      co_return false;
    }
    SecretString out("HTTP/1.1 ");
    out.reserve(1024);
    out.append(std::to_string(response->status));
    out.push_back(' ');
    out.append(reason_phrase(response->status));
    out.append("\r\n");
    for (const auto& [name, value] : response->headers) {
      const std::string lower = lower_name(name);
      if (is_hop_by_hop(lower)) continue;
      out.append(lower);
      out.append(": ");
      if (applicable.empty()) {
        out.append(value);
      } else {
        out.append(mask_reflected_values(as_bytes(std::string_view(value)), applicable).view());
      }
      out.append("\r\n");
    }

    const bool bodiless = head_method || response->status == 204 || response->status == 304;
    if (bodiless) {
      out.append("Connection: keep-alive\r\n\r\n");
      if (!co_await write(tls, out)) co_return false;
      // The exchange ends before the next request goes out.
      co_return co_await wait_pipe(PipeWait::End);
    }
    if (!applicable.empty()) {
      if (!co_await wait_pipe(PipeWait::End)) {
        co_return false;
      }
      std::optional<BodyBuffer> masked;
      {
        const std::lock_guard lock(pipe_->mutex);
        if (*pipe_->end == RelayEnd::Completed && !pipe_->too_large)
          masked = std::move(pipe_->masked);
      }
      if (!masked) {
        co_await write(tls, kBadGatewayReply);
        co_return false;
      }
      out.append("Content-Length: ");
      out.append(std::to_string(masked->size()));
      out.append("\r\nConnection: keep-alive\r\n\r\n");
      if (!co_await write(tls, out)) co_return false;
      co_return co_await write(tls, std::span<const std::uint8_t>(masked->data(), masked->size()));
    }

    out.append("Transfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n");
    if (!co_await write(tls, out)) co_return false;
    while (true) {
      bool ended = false;
      std::optional<BodyBuffer> batch = co_await next_batch(ended);
      // A body that broke off upstream ends as if complete; the tunnel stays open.
      if (ended) co_return co_await write(tls, "0\r\n\r\n");
      if (!batch) co_return false;
      // The chunk-size line goes into the room at the batch's front, the CR LF behind it.
      const std::size_t length = batch->size() - kChunkHeadRoom;
      const std::string size_line = hex_length(length) + "\r\n";
      const std::size_t from = kChunkHeadRoom - size_line.size();
      std::memcpy(batch->data() + from, size_line.data(), size_line.size());
      batch->append(as_bytes("\r\n"));
      if (!co_await write(
              tls, std::span<const std::uint8_t>(batch->data() + from, batch->size() - from))) {
        co_return false;
      }
      batch->reuse();
      const std::lock_guard lock(pipe_->mutex);
      pipe_->spare.push_back(std::move(*batch));
    }
  }

  Tcp::socket socket_;
  std::shared_ptr<ProxyState> state_;
  asio::steady_timer read_timer_;
  asio::steady_timer signal_;
  asio::steady_timer deadline_;
  SecretBytes buffer_;
  std::shared_ptr<ResponsePipe> pipe_;
  bool closed_ = false;
};

}  // namespace

std::string_view reason_phrase(unsigned status) noexcept {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

bool BlockingPool::post(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  if (joined_) return false;
  jobs_.push_back(std::move(job));
  if (idle_ == 0 && threads_.size() < max_threads_) {
    try {
      threads_.push_back(spawn_named_thread("tmbl-proxy-blk", [this] { work(); }));
    } catch (...) {
      if (threads_.empty()) {
        jobs_.pop_back();
        return false;
      }
    }
  }
  lock.unlock();
  wake_.notify_one();
  return true;
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    wake_.wait(lock, [this] { return joined_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
}

void BlockingPool::join() {
  std::vector<std::thread> threads;
  {
    const std::lock_guard lock(mutex_);
    joined_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& t : threads) {
    if (t.joinable()) t.join();
  }
}

void handle_proxy_connection(asio::ip::tcp::socket socket, std::shared_ptr<ProxyState> state) {
  // An answer ends in a small record (a chunked body's last chunk, a short body): with Nagle's
  // algorithm it waited for the program's delayed acknowledgement, some 40 ms per answer.
  asio::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  std::make_shared<Connection>(std::move(socket), std::move(state))->start();
}

}  // namespace tamberlyn::relay::proxy
