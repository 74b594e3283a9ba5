#include "mcp/session.h"

#include <unistd.h>

#include <cassert>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <utility>
#include <variant>

#include "mcp/messages.h"
#include "mcp/requests.h"
#include "mcp/stdio.h"

namespace tamberlyn::mcp {

namespace {

// What a bad line gets: an answer on standard output and one line on standard error.
class BadLines {
 public:
  BadLines(LineWriter& writer, int error_fd) : writer_(writer), error_fd_(error_fd) {}

  void undecodable(std::size_t bytes) {
    answer(RpcError{kParseError, std::string(kParseErrorMessage), std::nullopt},
           "MCP 입력 줄을 해석하지 못해 건너뛰었습니다 (" + std::to_string(bytes) + "바이트)\n");
  }
  // Answered under the line's own id when its kept bytes hold one, so that the client can
  // match the error to its request instead of waiting out its own time-out.
  void too_long(std::size_t bytes, std::string_view head, std::string_view tail) {
    answer(
        RpcError{kInvalidRequest, std::string(kLineTooLongMessage), std::nullopt},
        "MCP 입력 줄이 65,536바이트를 넘어 건너뛰었습니다 (" + std::to_string(bytes) + "바이트)\n",
        find_oversized_line_id(head, tail).value_or(json::Value(nullptr)));
  }

 private:
  void answer(const RpcError& error, const std::string& note,
              const json::Value& id = json::Value(nullptr)) {
    const SecretString line = write_error_message(id, error);
    (void)writer_.write_line({line.data(), line.size()});
    // Only the length: the line may hold anything, a value included.
    (void)!::write(error_fd_, note.data(), note.size());
  }

  LineWriter& writer_;
  int error_fd_;
};

// The client's messages in order; ends at the end of the input. A frame that does not decode,
// or a line over the limit, is answered as a JSON-RPC error (with a null id, or the long line's
// own when its kept bytes hold one) and never passed on: one bad line must not take the
// session, and every tool with it, away from the host.
class McpInput {
 public:
  McpInput(int fd, BadLines bad_lines) : reader_(fd), bad_lines_(bad_lines) {}

  std::optional<ClientMessage> next() {
    std::string frame;
    while (!ended_) {
      const FrameReader::Status status = reader_.next(frame);
      if (status == FrameReader::Status::End) break;
      if (status == FrameReader::Status::TooLong) {
        bad_lines_.too_long(reader_.skipped_bytes(), reader_.skipped_head(),
                            reader_.skipped_tail());
        continue;
      }
      DecodedFrame decoded = decode_client_frame(frame);
      if (decoded.verdict == FrameVerdict::Skip) continue;
      if (decoded.verdict == FrameVerdict::Invalid) {
        bad_lines_.undecodable(frame.size());
        continue;
      }
      assert(decoded.verdict == FrameVerdict::Message && "유효한 MCP frame만 전달됩니다");
      return std::move(decoded.message);
    }
    ended_ = true;
    return std::nullopt;
  }

 private:
  FrameReader reader_;
  BadLines bad_lines_;
  bool ended_ = false;
};

McpInput read_mcp_stdin(int fd, BadLines bad_lines) { return McpInput(fd, bad_lines); }

// The id as a map key: its compact JSON, so the string "1" and the number 1 stay apart.
std::string id_key(const json::Value& id) {
  const SecretString text = json::write_compact(id);
  return std::string(text.data(), text.size());
}

// How long the end of the input waits for the answers made here: a hang guard only, since
// nothing but a write to a peer that reads nothing can hold them.
constexpr std::chrono::seconds kAnsweredHereWait{60};

// What the service loop and its tasks share; tasks hold it, so a task still running after the
// session returned finds it alive.
class Server {
 public:
  explicit Server(const McpServeOptions& options)
      : session_(options.connection_id, options.broker ? options.broker : absent_broker()),
        writer_(options.output_fd) {
    // Without a pool the exchanges run on the bodies' own threads, and a cancelled call then
    // stops at the end of its exchange.
    if (auto pool = Runtime::start(0)) exchanges_ = std::shared_ptr<Runtime>(std::move(*pool));
  }

  McpSession& session() { return session_; }
  LineWriter& writer() { return writer_; }

  bool write_answer(const json::Value& id, const McpAnswer& answer) {
    if (const auto* result = std::get_if<std::string>(&answer)) {
      return writer_.write_line(as_view(write_result_message(id, *result)));
    }
    return writer_.write_line(as_view(write_error_message(id, std::get<RpcError>(answer))));
  }

  // Answers a request on the calling thread, its tool body included (the opening phase).
  bool answer_now(const ClientMessage& request) {
    McpAnswer answer = handle_mcp_request(session_, request);
    if (auto* call = std::get_if<PendingToolCall>(&answer)) {
      const std::string text = call->body(context(CancelToken()));
      answer = tool_result_json(text, call->result_type_complete);
    }
    return write_answer(request.id, answer);
  }

  ToolCallContext context(CancelToken cancel) const {
    return ToolCallContext{session_.connection_id(), session_.broker(), std::move(cancel),
                           exchanges_};
  }

  // A request taken on: in flight until finished or abandoned, and its worker's part to come.
  CancelToken begin(const std::string& key) {
    std::lock_guard lock(mutex_);
    CancelToken token;
    in_flight_.insert_or_assign(key, token);
    ++tasks_;
    ++answering_here_;
    return token;
  }

  // The worker's part of a request is over: its answer written (or dropped), or its tool body
  // handed to a thread of its own.
  void answered_here() {
    std::lock_guard lock(mutex_);
    --answering_here_;
    idle_.notify_all();
  }

  // The request's reply, unless it was cancelled; it is no longer in flight either way.
  void finish(const std::string& key, const CancelToken& token, const json::Value& id,
              const McpAnswer& answer) {
    bool wanted;
    {
      std::lock_guard lock(mutex_);
      release(key, token);
      wanted = !token.cancelled();
    }
    if (wanted) (void)write_answer(id, answer);
    done();
  }

  // A request that ends without a reply.
  void abandon(const std::string& key, const CancelToken& token) {
    {
      std::lock_guard lock(mutex_);
      release(key, token);
    }
    done();
  }

  void cancel(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = in_flight_.find(key);
    if (it == in_flight_.end()) return;
    it->second.cancel();
    in_flight_.erase(it);
    idle_.notify_all();
  }

  // Waits for the answers made here, which need nothing but the processor (a loaded machine
  // can take longer than any grace over them), then up to `grace` for the tool bodies still
  // running, then cancels those left.
  void drain(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    idle_.wait_for(lock, kAnsweredHereWait, [&] { return answering_here_ == 0; });
    idle_.wait_for(lock, grace, [&] { return in_flight_.empty() && tasks_ == 0; });
    for (auto& [key, token] : in_flight_) token.cancel();
    in_flight_.clear();
  }

 private:
  static std::string_view as_view(const SecretString& s) { return {s.data(), s.size()}; }

  void done() {
    std::lock_guard lock(mutex_);
    --tasks_;
    idle_.notify_all();
  }

  // Requires mutex_. A later request under the same id keeps its own entry.
  void release(const std::string& key, const CancelToken& token) {
    const auto it = in_flight_.find(key);
    if (it != in_flight_.end() && it->second == token) in_flight_.erase(it);
  }

  McpSession session_;
  LineWriter writer_;
  std::shared_ptr<Runtime> exchanges_;  // the broker exchanges' pool
  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<std::string, CancelToken> in_flight_;
  std::size_t tasks_ = 0;  // requests taken on and not yet finished or abandoned
  std::size_t answering_here_ = 0;  // of those, the ones whose worker has not ended its part
};

const json::Value* param(const ClientMessage& m, std::string_view key) {
  if (!m.params.is_object()) return nullptr;
  const auto& map = m.params.get_ref<const json::Object&>();
  const auto it = map.find(json::Object::key_type(key.data(), key.size()));
  return it == map.end() ? nullptr : &it->second;
}

// The opening phase: true once the session is open.
bool open_session(Server& server, McpInput& input) {
  for (;;) {
    std::optional<ClientMessage> message = input.next();
    if (!message || message->kind != MessageKind::Request) return false;
    if (message->method == "ping") {
      if (!server.answer_now(*message)) return false;
      continue;
    }
    if (message->method == "initialize") return server.answer_now(*message);
    const json::Value* meta = request_meta(*message);
    const std::vector<std::string_view> failing = failing_protocol_metadata(meta);
    if (!failing.empty()) {
      (void)server.write_answer(message->id, protocol_metadata_error(failing));
      return false;
    }
    server.session().record_peer(peer_from_metadata(*meta));
    server.session().mark_opened_without_initialize();
    return server.answer_now(*message);
  }
}

void serve_request(const std::shared_ptr<Server>& server, Runtime& runtime,
                   ClientMessage request) {
  const std::string key = id_key(request.id);
  const CancelToken token = server->begin(key);
  runtime.spawn([server, &runtime, key, token, request = std::move(request)]() {
    // Ends the worker's part however the request goes.
    struct Part {
      Server& server;
      ~Part() { server.answered_here(); }
    } const part{*server};
    try {
      McpAnswer answer = handle_mcp_request(server->session(), request);
      auto* call = std::get_if<PendingToolCall>(&answer);
      if (call == nullptr) {
        server->finish(key, token, request.id, answer);
        return;
      }
      // The body may block (broker exchanges, waits): off the worker threads.
      runtime.spawn_blocking([server, key, token, id = request.id, call = std::move(*call)]() {
        try {
          const std::string text = call.body(server->context(token));
          server->finish(key, token, id, tool_result_json(text, call.result_type_complete));
        } catch (const std::exception&) {
          server->abandon(key, token);
        }
      });
    } catch (const std::exception&) {
      // Out of memory in one request: it goes unanswered, the session goes on.
      server->abandon(key, token);
    }
  });
}

}  // namespace

bool serve_mcp_stdio(Runtime& runtime, const McpServeOptions& options) {
  try {
    auto server = std::make_shared<Server>(options);
    McpInput input = read_mcp_stdin(options.input_fd, BadLines(server->writer(), options.error_fd));
    if (!open_session(*server, input)) return false;
    while (std::optional<ClientMessage> message = input.next()) {
      switch (message->kind) {
        case MessageKind::Request:
          serve_request(server, runtime, std::move(*message));
          break;
        case MessageKind::Notification:
          if (message->method == "notifications/cancelled") {
            if (const json::Value* id = param(*message, "requestId")) server->cancel(id_key(*id));
          }
          break;
        case MessageKind::Response:
        case MessageKind::Error:
          break;  // this server sends no requests
      }
    }
    server->drain(options.drain);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tamberlyn::mcp
