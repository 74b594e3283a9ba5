// The parts of neighbouring subsystems that the application state holds and the lock path and
// exit handling act on, each in the form those paths rely on: the relay's project grants and AI
// work, the broker's session, the pasteboard and the copy tracked on it, the reveal grants, the
// pending .env import, the updater's state, the ChatGPT tunnel process and
// the clipboard-expiry worker.
//
// The relay and the broker come in through ports (RelayPort, BrokerPort) that those subsystems
// implement; the program's wiring always gives the real ones. The pasteboard has an in-process
// form for a process without a desktop clipboard. None of these has a lock of its own unless it
// says so: AppState keeps each behind its own PoisonMutex.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tables/queues.h"
#include "chatgpt_tunnel/process.h"
#include "common/bytes.h"
#include "common/fs.h"
#include "common/time.h"
#include "common/uuid.h"
#include "updater/state.h"

namespace tamberlyn::relay {
struct RelayContext;
}  // namespace tamberlyn::relay

namespace tamberlyn::commands {

// The relay as the application core sees it: its shared context (execution runtime, project
// grants, queues) behind the calls the lock path and the AI commands make. Thread-safe: the relay
// keeps its own locks, taken after the vault mutex.
class RelayPort {
 public:
  virtual ~RelayPort();
  // The approval queue, request table, run log and connection request log that the window's AI
  // commands read and resolve; null when the relay keeps none. They live as long as the context.
  virtual relay::RelayQueues* queues() noexcept { return nullptr; }
  // The relay's own context with its runtime and every table; null when no runtime was built.
  virtual std::shared_ptr<relay::RelayContext> execution() const noexcept { return nullptr; }
  // Under the project-state lock, removes the project grants matching both filters (an absent
  // filter matches all) and stops the runs of the projects that lost their grant. A poisoned
  // project-state lock changes nothing. Never fails, and never waits without bound for a run
  // to end: the lock clean-up calls it.
  virtual void remove_project_grants(const std::optional<Uuid>& project_id,
                                     const std::optional<Uuid>& connection_id) = 0;
  // Drops the pending work, removes every project grant with its runs and ends every session
  // run. Never fails; waits are bounded as above.
  virtual void stop_all_ai_activity() = 0;
  // After a lock: each watched run looks at the lock epoch now and ends when it is not its own.
  // Never waits for a run.
  virtual void tell_runs_of_lock() {}
};

// The broker as the application core sees it: the session token that bridges present, bound to
// the vault's lock epoch, and the per-session request window. Thread-safe (its own session lock).
class BrokerPort {
 public:
  virtual ~BrokerPort();
  // A new session token bound to `lock_epoch`, the descriptor republished, the old token wiped.
  virtual std::expected<void, std::string> replace_session_token(std::uint64_t lock_epoch) = 0;
  // Empties the per-session request window.
  virtual void reset_rate_window() = 0;
  // The lock epoch of the current session; none when the session lock is poisoned.
  virtual std::optional<std::uint64_t> session_lock_epoch() = 0;
};

// replace_session_token, then reset_rate_window. The token's error is returned; the window is
// emptied either way.
std::expected<void, std::string> rotate_broker_session(BrokerPort& broker,
                                                       std::uint64_t lock_epoch);

// The general pasteboard as the copy command uses it. Implementations are called under
// AppState's pasteboard mutex only.
class SecurePasteboard {
 public:
  virtual ~SecurePasteboard();
  // The first item that carries a plain string; none when no item does.
  virtual std::expected<std::optional<SecretBytes>, std::string> read_text() = 0;
  // Replaces the content with one string item marked as a secret.
  virtual std::expected<void, std::string> write_text(std::span<const std::uint8_t> text) = 0;
  // Replaces the content with one image item marked as a secret: 8-bit RGBA, straight alpha,
  // rows of 4 * width bytes, top row first.
  virtual std::expected<void, std::string> write_image(std::span<const std::uint8_t> rgba,
                                                       std::uint32_t width,
                                                       std::uint32_t height) = 0;
  // Empties the pasteboard.
  virtual std::expected<void, std::string> clear() = 0;
};

// A pasteboard private to this process: what a process without a desktop clipboard has. It
// keeps the last text or image written, wiped when replaced or cleared.
class ProcessPasteboard final : public SecurePasteboard {
 public:
  std::expected<std::optional<SecretBytes>, std::string> read_text() override;
  std::expected<void, std::string> write_text(std::span<const std::uint8_t> text) override;
  std::expected<void, std::string> write_image(std::span<const std::uint8_t> rgba,
                                               std::uint32_t width,
                                               std::uint32_t height) override;
  std::expected<void, std::string> clear() override;

 private:
  std::optional<SecretBytes> text_;
  std::optional<SecretBytes> image_;
};

enum class ClipboardKind { Text, Image };

// The last secret copied to the pasteboard.
struct TrackedCopy {
  Digest32 fingerprint{};
  ClipboardKind kind = ClipboardKind::Text;
  std::uint64_t generation = 0;
  MonoTime deadline{};
};

struct ClipboardTracker {
  std::optional<TrackedCopy> copy;  // none: nothing tracked
  std::uint64_t generation = 0;
  std::chrono::seconds clear_delay{30};
};

// SHA-256 over "tamberlyn/clipboard/text/v1" or "tamberlyn/clipboard/image/v1", an image's width
// and height (32-bit little-endian each), the content's length (64-bit little-endian) and the
// content.
struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
[[nodiscard]] Digest32 fingerprint_clipboard_value(ClipboardKind kind,
                                                   std::optional<ImageSize> size,
                                                   std::span<const std::uint8_t> content);

// The worker that clears a copied secret after the tracker's delay (app/core/clipboard.h).
class ClipboardExpiryWorker;

// One reveal grant: the field it opens, until when (monotonic) and the lock epoch it was
// issued in.
struct RevealGrant {
  Uuid handle;
  MonoTime expires_at{};
  std::uint64_t lock_epoch = 0;
};

// The reveal-grant table (at most one grant) and the used reveal tokens, behind one mutex of
// AppState. Tokens are wiped when they leave either.
struct UiSecurityState {
  std::map<SecretString, RevealGrant> grants;  // by token
  std::set<SecretString> used_tokens;
  std::chrono::seconds grant_lifetime{2};

  void clear_grants() noexcept;
  void clear_used_tokens() noexcept;
  // Empties both.
  void clear() noexcept;
};

// A .env file picked by the user and not applied yet.
struct PendingEnvImport {
  std::filesystem::path path;
  SecretString text;
};

// Wipes the import's text and releases the slot's content. Idempotent.
void drop_pending_env_import(std::optional<PendingEnvImport>& slot) noexcept;

// The updater's shared state (its own locks) and its loading at start-up.
using updater::load_updater_preferences;
using updater::UpdaterState;

// The running ChatGPT tunnel client and its stop (chatgpt_tunnel/process.h).
using chatgpt_tunnel::kTunnelExitWait;
using chatgpt_tunnel::kTunnelKillFailedText;
using chatgpt_tunnel::kTunnelWaitFailedText;
using chatgpt_tunnel::stop_chatgpt_connector;
using chatgpt_tunnel::TunnelProcess;

}  // namespace tamberlyn::commands
