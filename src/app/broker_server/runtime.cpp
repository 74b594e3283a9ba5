#include "app/broker_server/runtime.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

#include "broker/descriptor.h"
#include "common/base64.h"
#include "common/crypto.h"
#include "common/fs.h"
#include "common/json.h"

namespace tamberlyn::broker {

namespace {

IoError from_fs(const fs::FsError& e) { return IoError::from_errno(e.err, e.context); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                            : a + b;
}

void wipe_token(SecretString& token) noexcept {
  secure_wipe(token.data(), token.capacity() + 1);
}

}  // namespace

BrokerSession::~BrokerSession() { wipe_token(session_token); }

BrokerRuntime::BrokerRuntime(std::filesystem::path runtime_dir, BrokerSession first,
                             BrokerClocks clocks)
    : session(std::in_place, std::move(first)),
      runtime_dir_(std::move(runtime_dir)),
      clocks_(clocks) {}

std::expected<void, std::string> BrokerRuntime::replace_session_token(std::uint64_t lock_epoch) {
  auto replaced = replace_broker_session_token(*this, lock_epoch);
  if (!replaced) return std::unexpected(std::move(replaced.error().message));
  return {};
}

void BrokerRuntime::reset_rate_window() { reset_broker_rate_window(*this); }

std::optional<std::uint64_t> BrokerRuntime::session_lock_epoch() {
  auto held = session.lock();
  if (!held) return std::nullopt;
  return (*held)->lock_epoch;
}

std::expected<std::shared_ptr<BrokerRuntime>, IoError> create_broker_runtime(
    const std::filesystem::path& runtime_dir, std::uint64_t lock_epoch, BrokerClocks clocks) {
  std::error_code ec;
  std::filesystem::create_directories(runtime_dir, ec);
  if (ec) return std::unexpected(IoError::from_errno(ec.value(), "create " + runtime_dir.string()));
  auto entry = fs::stat_path(runtime_dir, fs::Follow::No);
  if (!entry) {
    return std::unexpected(
        IoError::from_errno(entry.error().err, "inspect " + runtime_dir.string()));
  }
  if (S_ISLNK(entry->st_mode)) {
    return std::unexpected(IoError::make(IoErrorKind::PermissionDenied, kSymlinkRuntimeDirText));
  }
  // The mode is set on the opened directory, so a link swapped in meanwhile is not followed.
  auto dir = fs::open_directory(runtime_dir);
  if (!dir) return std::unexpected(from_fs(dir.error()));
  if (auto made_private = fs::set_mode(dir->get(), 0700); !made_private) {
    return std::unexpected(
        IoError::from_errno(made_private.error().err, "chmod " + runtime_dir.string()));
  }
  auto first = generate_broker_session(lock_epoch, *clocks.wall);
  if (!first) return std::unexpected(std::move(first).error());
  return std::make_shared<BrokerRuntime>(runtime_dir, std::move(*first), clocks);
}

std::expected<void, IoError> publish_runtime_descriptor(BrokerRuntime& runtime,
                                                        const BrokerSession& session) {
  RuntimeDescriptor descriptor;
  {
    auto endpoint = runtime.endpoint.lock();
    if (!endpoint) return std::unexpected(IoError::make(IoErrorKind::Other, kEndpointLockText));
    if (!**endpoint) return {};
    descriptor.endpoint = (**endpoint)->endpoint;
    descriptor.endpoint_kind = (**endpoint)->kind;
  }
  descriptor.session_token = session.session_token;
  descriptor.expires_at_ms = session.expires_at_ms;
  descriptor.lock_epoch = session.lock_epoch;

  auto dir = fs::open_directory(runtime.runtime_dir());
  if (!dir) return std::unexpected(from_fs(dir.error()));
  const std::string name(kDescriptorFileName);
  // A link to an existing entry is refused; a dangling one counts as absent and the rename
  // replaces the link itself.
  struct ::stat own {};
  if (::fstatat(dir->get(), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0) {
    struct ::stat target {};
    if (S_ISLNK(own.st_mode) && ::fstatat(dir->get(), name.c_str(), &target, 0) == 0) {
      return std::unexpected(IoError::make(IoErrorKind::PermissionDenied, kUnsafeRuntimePathText));
    }
  } else if (errno != ENOENT) {
    return std::unexpected(IoError::from_errno(errno, "inspect " + name));
  }

  // The text holds the token: a zeroizing buffer, wiped over its whole capacity when released.
  SecretString text;
  text.reserve(128);
  json::Writer writer(text);
  write_runtime_descriptor(writer, descriptor);
  auto written = fs::durable_write_at(dir->get(), name, as_bytes({text.data(), text.size()}),
                                      fs::Replace::Allow, 0600);
  if (!written) return std::unexpected(from_fs(written.error()));
  return {};
}

std::expected<BrokerSession, IoError> generate_broker_session(std::uint64_t lock_epoch,
                                                              const WallClock& clock) {
  Key32 random;
  std::size_t filled = 0;
  while (filled < random.size()) {
    const ssize_t n = ::getrandom(random.data() + filled, random.size() - filled, 0);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return std::unexpected(n < 0 ? IoError::from_errno(errno, "random source")
                                 : IoError::make(IoErrorKind::Other, "random source"));
  }
  BrokerSession session;
  std::string encoded = base64_encode(random.span(), Base64Variant::UrlSafeNoPadding);
  session.session_token.assign(encoded.data(), encoded.size());
  // 43 characters fit no short-string buffer: the std::string's heap block is wiped here.
  secure_wipe(encoded.data(), encoded.size());
  random.wipe();
  session.expires_at_ms = saturating_add(clock.now_ms(), kSessionLifetimeMs);
  session.lock_epoch = lock_epoch;
  return session;
}

std::expected<void, IoError> replace_broker_session_token(BrokerRuntime& runtime,
                                                          std::uint64_t lock_epoch) {
  auto fresh = generate_broker_session(lock_epoch, runtime.wall_clock());
  if (!fresh) return std::unexpected(std::move(fresh).error());
  auto held = runtime.session.lock();
  if (!held) return std::unexpected(IoError::make(IoErrorKind::Other, kSessionLockText));
  auto published = publish_runtime_descriptor(runtime, *fresh);
  if (!published) return published;
  **held = std::move(*fresh);  // the old token's storage is wiped as it is released
  return {};
}

void reset_broker_rate_window(BrokerRuntime& runtime) noexcept {
  auto window = runtime.window.lock();
  if (window) (*window)->clear();
}

void rotate_broker_session(BrokerRuntime& runtime, std::uint64_t lock_epoch) noexcept {
  try {
    (void)replace_broker_session_token(runtime, lock_epoch);
  } catch (...) {
    // An allocation failure must not escape the lock path; the old session stays.
  }
  reset_broker_rate_window(runtime);
}

void sync_broker_lock_epoch(BrokerRuntime& runtime, std::uint64_t vault_lock_epoch) noexcept {
  std::optional<std::uint64_t> current;
  {
    auto held = runtime.session.lock();
    if (held) current = (*held)->lock_epoch;
  }
  if (!current || *current != vault_lock_epoch) rotate_broker_session(runtime, vault_lock_epoch);
}

std::expected<void, IoError> renew_expired_broker_session(BrokerRuntime& runtime) {
  auto held = runtime.session.lock();
  if (!held) return std::unexpected(IoError::make(IoErrorKind::Other, kSessionLockText));
  BrokerSession& current = **held;
  if (runtime.wall_clock().now_ms() <= current.expires_at_ms) return {};
  auto fresh = generate_broker_session(current.lock_epoch, runtime.wall_clock());
  if (!fresh) return std::unexpected(std::move(fresh).error());
  reset_broker_rate_window(runtime);
  auto published = publish_runtime_descriptor(runtime, *fresh);
  if (!published) return published;
  current = std::move(*fresh);
  return {};
}

void prune_rate_window(std::deque<MonoTime>& window, MonoTime now,
                       std::chrono::seconds span) noexcept {
  while (!window.empty()) {
    const MonoTime front = window.front();
    if (front > now || now - front < span) break;
    window.pop_front();
  }
}

AgentStatusCode check_broker_session(BrokerRuntime& runtime, std::string_view token,
                                     std::uint64_t lock_epoch, bool exempt) {
  {
    auto held = runtime.session.lock();
    if (!held) return AgentStatusCode::Unavailable;
    const BrokerSession& current = **held;
    if (runtime.wall_clock().now_ms() > current.expires_at_ms) return AgentStatusCode::Denied;
    if (lock_epoch != current.lock_epoch) return AgentStatusCode::Denied;
    // A length mismatch is refused at once; equal lengths compare in constant time.
    if (!crypto::constant_time_equal(as_bytes(token),
                                     as_bytes({current.session_token.data(),
                                               current.session_token.size()}))) {
      return AgentStatusCode::Denied;
    }
    if (exempt) return AgentStatusCode::Ok;
  }
  auto window = runtime.window.lock();
  if (!window) return AgentStatusCode::Unavailable;
  const MonoTime now = runtime.monotonic_clock().now();
  prune_rate_window(**window, now);
  if ((*window)->size() + 1 > runtime.window_limit) return AgentStatusCode::RateLimited;
  (*window)->push_back(now);
  return AgentStatusCode::Ok;
}

}  // namespace tamberlyn::broker
