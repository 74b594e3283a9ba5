#include "chatgpt_tunnel/process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <utility>

#include "common/fs.h"

namespace tamberlyn::chatgpt_tunnel {

void TunnelStopChannel::send_stop() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

void TunnelStopChannel::close() { send_stop(); }

bool TunnelStopChannel::wait_for_stop(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return ended_; });
}

TunnelSupervisor& TunnelSupervisor::operator=(TunnelSupervisor&& other) noexcept {
  if (this != &other) {
    release();
    channel_ = std::move(other.channel_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

TunnelSupervisor::~TunnelSupervisor() { release(); }

void TunnelSupervisor::release() noexcept {
  if (channel_) channel_->close();
  channel_.reset();
  if (thread_.joinable()) thread_.detach();
}

void TunnelSupervisor::stop() {
  if (channel_) channel_->send_stop();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  channel_.reset();
}

TunnelRunDirectory& TunnelRunDirectory::operator=(TunnelRunDirectory&& other) noexcept {
  if (this != &other) {
    TunnelRunDirectory old(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TunnelRunDirectory::~TunnelRunDirectory() {
  if (!path_.empty()) (void)fs::remove_tree(path_);
}

ChildState poll_tunnel_child(pid_t& pid) {
  if (pid <= 0) return ChildState::Exited;  // reaped before
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return ChildState::Running;
  // Reaped now, or not ours: the number may name another process from here on.
  pid = -1;
  return r > 0 ? ChildState::Exited : ChildState::Unknown;
}

namespace {

void release_tunnel(TunnelProcess& process) {
  process.supervisor.stop();
  if (process.stop_supervisor) {
    auto stop = std::exchange(process.stop_supervisor, nullptr);
    stop();
  }
}

}  // namespace

std::expected<void, Refusal> stop_chatgpt_connector(std::optional<TunnelProcess>& slot,
                                                    std::chrono::milliseconds wait) {
  if (!slot) return {};
  TunnelProcess process = std::move(*slot);
  slot.reset();

  ChildState state = poll_tunnel_child(process.pid);
  if (state == ChildState::Running) {
    // The whole group first, so the client's own children end with it.
    (void)::kill(-process.pid, SIGKILL);
    state = poll_tunnel_child(process.pid);
    if (state == ChildState::Running && ::kill(process.pid, SIGKILL) != 0 && errno != ESRCH) {
      slot = std::move(process);
      return std::unexpected(Refusal(kTunnelKillFailedText));
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (state == ChildState::Running && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      state = poll_tunnel_child(process.pid);
    }
    if (state == ChildState::Running) {
      // Kept so that a later stop can still reap it.
      slot = std::move(process);
      return std::unexpected(Refusal(kTunnelWaitFailedText));
    }
    if (state == ChildState::Unknown) {
      release_tunnel(process);
      return std::unexpected(Refusal(kTunnelWaitFailedText));
    }
  }
  release_tunnel(process);
  return {};
}

}  // namespace tamberlyn::chatgpt_tunnel
