// The running tunnel client as the application's tunnel slot holds it: the child (leader of its
// own process group), the run directory of this start, the health record its supervisor fills,
// and the supervisor thread with the sending end of its stop channel. And the stop that ends it.
//
// A TunnelProcess is move-only and is only touched under the tunnel slot's mutex. Releasing one
// does not signal the child: it closes the stop channel (the supervisor, detached, ends at its
// next wait) and deletes the run directory. Only stop_chatgpt_connector ends the child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "chatgpt_tunnel/messages.h"
#include "common/poison_mutex.h"
#include "common/uuid.h"

namespace tamberlyn::chatgpt_tunnel {

// What the supervisor last learnt from the client's health endpoint; all zero until then.
struct TunnelHealth {
  std::uint64_t requests_received = 0;
  bool runtime_ready = false;
  bool cloud_connected = false;
  bool cloud_failed = false;

  bool operator==(const TunnelHealth&) const = default;
};

using SharedTunnelHealth = std::shared_ptr<PoisonMutex<TunnelHealth>>;

// The channel from a TunnelProcess to its supervisor: a stop message, or the sender's release.
class TunnelStopChannel {
 public:
  void send_stop();
  void close();
  // Waits up to `timeout` for a message or the channel's close: true when either came.
  [[nodiscard]] bool wait_for_stop(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
};

// The supervisor thread and the sending end of its channel.
class TunnelSupervisor {
 public:
  TunnelSupervisor() = default;
  TunnelSupervisor(std::shared_ptr<TunnelStopChannel> channel, std::thread thread)
      : channel_(std::move(channel)), thread_(std::move(thread)) {}
  TunnelSupervisor(TunnelSupervisor&& other) noexcept = default;
  TunnelSupervisor& operator=(TunnelSupervisor&& other) noexcept;
  TunnelSupervisor(const TunnelSupervisor&) = delete;
  TunnelSupervisor& operator=(const TunnelSupervisor&) = delete;
  // Closes the channel and lets the thread end by itself.
  ~TunnelSupervisor();

  // Sends the stop message and waits for the thread (at most one poll of 2 s).
  void stop();

 private:
  void release() noexcept;
  std::shared_ptr<TunnelStopChannel> channel_;
  std::thread thread_;
};

// The run directory of one start, deleted with everything in it when released.
class TunnelRunDirectory {
 public:
  TunnelRunDirectory() = default;
  explicit TunnelRunDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  TunnelRunDirectory(TunnelRunDirectory&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TunnelRunDirectory& operator=(TunnelRunDirectory&& other) noexcept;
  TunnelRunDirectory(const TunnelRunDirectory&) = delete;
  TunnelRunDirectory& operator=(const TunnelRunDirectory&) = delete;
  ~TunnelRunDirectory();

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

struct TunnelProcess {
  pid_t pid = -1;
  Uuid connection_id;
  std::string tunnel_id;
  SharedTunnelHealth health;
  TunnelRunDirectory run_directory;
  TunnelSupervisor supervisor;
  // Run once the stop has ended the client, after the supervisor stopped (may be empty).
  std::function<void()> stop_supervisor;
};

enum class ChildState { Running, Exited, Unknown };
// Asks, without waiting, whether the child has ended; an ended child is reaped and `pid` set to
// -1, so that no later poll or kill reaches whatever process takes the number next (another
// child of ours included). Exited for a pid forgotten before; Unknown when it is not our child
// (also forgotten).
[[nodiscard]] ChildState poll_tunnel_child(pid_t& pid);

// SIGKILL cannot be ignored, but a process stuck in the kernel can outlive it: the stop waits
// this long before it gives up and keeps the record for a later stop to reap.
inline constexpr std::chrono::milliseconds kTunnelExitWait{2'000};

// Stops the tunnel in the slot: SIGKILL to its process group, then to the process itself while
// it still runs (a failure puts the record back: kTunnelKillFailedText), then waits at most
// `wait` for it to end (it does not: the record goes back, kTunnelWaitFailedText). An ended
// process is reaped, its supervisor stopped and waited for, and the record released (the run
// directory deleted). An empty slot is ok. Requires the tunnel slot's mutex.
std::expected<void, Refusal> stop_chatgpt_connector(
    std::optional<TunnelProcess>& slot, std::chrono::milliseconds wait = kTunnelExitWait);

}  // namespace tamberlyn::chatgpt_tunnel
