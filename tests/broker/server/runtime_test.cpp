// The runtime directory, broker.json, the session and its checks, the per-session window and
// the keeper, with injected clocks and a real directory.
#include "app/broker_server/runtime.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/broker_server/keeper.h"
#include "app/broker_server/server.h"
#include "broker/descriptor.h"
#include "common/poison_mutex.h"
#include "support/temp_dir.h"

namespace tamberlyn::broker {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kStart = 1'700'000'000'000;

mode_t mode_of(const std::filesystem::path& p) {
  struct ::stat s {};
  if (::lstat(p.c_str(), &s) != 0) return 0;
  return s.st_mode & 07777;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string token_of(BrokerRuntime& runtime) {
  auto held = runtime.session.lock();
  return std::string((*held)->session_token.data(), (*held)->session_token.size());
}

std::uint64_t epoch_of(BrokerRuntime& runtime) { return *runtime.session_lock_epoch(); }

template <class T>
void poison(PoisonMutex<T>& mutex) {
  try {
    auto guard = mutex.lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_umask_ = ::umask(022);
    auto created = create_broker_runtime(dir(), 5, BrokerClocks{&wall_, &mono_});
    ASSERT_TRUE(created) << created.error().message;
    runtime_ = *created;
  }
  void TearDown() override { ::umask(old_umask_); }

  std::filesystem::path dir() const { return tmp_.path() / "data" / "app" / "runtime"; }
  std::filesystem::path descriptor() const { return dir() / "broker.json"; }
  void set_endpoint() {
    auto endpoint = runtime_->endpoint.lock();
    **endpoint = Endpoint{(dir() / "broker.sock").string(), "filesystem"};
  }
  // Publishes the session held now.
  void publish() {
    auto held = runtime_->session.lock();
    auto published = publish_runtime_descriptor(*runtime_, **held);
    ASSERT_TRUE(published) << published.error().message;
  }
  AgentStatusCode check(const std::string& token, bool exempt = false) {
    return check_broker_session(*runtime_, token, epoch_of(*runtime_), exempt);
  }

  test::TempDir tmp_;
  ManualWallClock wall_{kStart};
  ManualMonotonicClock mono_{MonoTime{} + 1h};
  std::shared_ptr<BrokerRuntime> runtime_;
  mode_t old_umask_ = 0;
};

TEST_F(RuntimeTest, DirectoryIsPrivateAndTheDescriptorHasItsExactBytes) {
  EXPECT_EQ(mode_of(dir()), 0700u);
  EXPECT_FALSE(std::filesystem::exists(descriptor()));
  // Before the server has an endpoint nothing is written.
  publish();
  EXPECT_FALSE(std::filesystem::exists(descriptor()));

  set_endpoint();
  publish();
  EXPECT_EQ(mode_of(descriptor()), 0600u);
  const std::string token = token_of(*runtime_);
  EXPECT_EQ(read_file(descriptor()),
            "{\"protocol\":5,\"endpoint\":\"" + (dir() / "broker.sock").string() +
                "\",\"endpoint_kind\":\"filesystem\",\"session_token\":\"" + token +
                "\",\"expires_at_ms\":" + std::to_string(kStart + 43'200'000) +
                ",\"lock_epoch\":5}");
}

TEST_F(RuntimeTest, SymlinkedRuntimeDirectoryIsRefused) {
  const auto link = tmp_.path() / "linked";
  std::filesystem::create_directory_symlink(dir(), link);
  auto created = create_broker_runtime(link, 1);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind, IoErrorKind::PermissionDenied);
  EXPECT_EQ(created.error().message, kSymlinkRuntimeDirText);
}

TEST_F(RuntimeTest, LinksAtTheDescriptor) {
  set_endpoint();
  // A dangling link is replaced by the regular file.
  std::filesystem::create_symlink(tmp_.path() / "nowhere", descriptor());
  publish();
  EXPECT_FALSE(std::filesystem::is_symlink(descriptor()));
  EXPECT_EQ(mode_of(descriptor()), 0600u);
  EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "nowhere"));

  // A link to an existing file makes publishing fail and stays as it was.
  const auto target = tmp_.path() / "target";
  std::ofstream(target) << "keep";
  std::filesystem::remove(descriptor());
  std::filesystem::create_symlink(target, descriptor());
  const std::string before = token_of(*runtime_);
  auto replaced = replace_broker_session_token(*runtime_, 9);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().message, kUnsafeRuntimePathText);
  EXPECT_TRUE(std::filesystem::is_symlink(descriptor()));
  EXPECT_EQ(read_file(target), "keep");
  // The old session stays in force.
  EXPECT_EQ(token_of(*runtime_), before);
  EXPECT_EQ(epoch_of(*runtime_), 5u);
}

TEST_F(RuntimeTest, LinkAtTheSocketPathIsRefused) {
  const auto target = tmp_.path() / "target";
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, dir() / "broker.sock");
  auto server = start_broker_server(runtime_, commands::WeakAppHandle(), nullptr);
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().kind, IoErrorKind::AddressInUse);
  EXPECT_TRUE(std::filesystem::is_symlink(dir() / "broker.sock"));
  EXPECT_EQ(read_file(target), "keep");
  EXPECT_FALSE(std::filesystem::exists(descriptor()));
}

TEST_F(RuntimeTest, SocketPathTooLongIsAClearError) {
  const auto deep = tmp_.path() / std::string(100, 'd') / "runtime";
  auto runtime = create_broker_runtime(deep, 1);
  ASSERT_TRUE(runtime) << runtime.error().message;
  auto server = start_broker_server(*runtime, commands::WeakAppHandle(), nullptr);
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().kind, IoErrorKind::InvalidInput);
  EXPECT_NE(server.error().message.find("socket path too long"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(deep / "broker.sock"));
}

TEST_F(RuntimeTest, GeneratedSessions) {
  auto a = generate_broker_session(3, wall_);
  auto b = generate_broker_session(3, wall_);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->session_token.size(), 43u);
  EXPECT_NE(a->session_token, b->session_token);
  for (char c : a->session_token) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
  }
  EXPECT_EQ(a->expires_at_ms, kStart + 43'200'000);
  EXPECT_EQ(a->lock_epoch, 3u);
  ManualWallClock late(std::numeric_limits<std::uint64_t>::max() - 5);
  EXPECT_EQ(generate_broker_session(0, late)->expires_at_ms,
            std::numeric_limits<std::uint64_t>::max());
}

TEST_F(RuntimeTest, TokenCheck) {
  const std::string token = token_of(*runtime_);
  const std::uint64_t expires = kStart + 43'200'000;
  wall_.set_ms(expires);
  EXPECT_EQ(check(token), AgentStatusCode::Ok);
  EXPECT_EQ(check(token.substr(0, 42)), AgentStatusCode::Denied);
  std::string other = token;
  other.back() = other.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(check(other), AgentStatusCode::Denied);
  EXPECT_EQ(check_broker_session(*runtime_, token, 6, false), AgentStatusCode::Denied);
  wall_.set_ms(expires + 1);
  EXPECT_EQ(check(token), AgentStatusCode::Denied);
  EXPECT_EQ(check(token, true), AgentStatusCode::Denied);
}

TEST_F(RuntimeTest, PerSessionWindow) {
  const std::string token = token_of(*runtime_);
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(check(token), AgentStatusCode::Ok) << i;
    mono_.advance(100ms);
  }
  // Exempt requests pass a full window and are not recorded.
  EXPECT_EQ(check(token, true), AgentStatusCode::Ok);
  EXPECT_EQ(check(token), AgentStatusCode::RateLimited);
  EXPECT_EQ((*runtime_->window.lock())->size(), 60u);
  // 60 s after the first one there is room again, for one.
  mono_.set(MonoTime{} + 1h + 60s);
  EXPECT_EQ(check(token), AgentStatusCode::Ok);
  EXPECT_EQ(check(token), AgentStatusCode::RateLimited);

  // Replacing the token keeps the window; rotating empties it.
  ASSERT_TRUE(replace_broker_session_token(*runtime_, 5));
  EXPECT_EQ(check(token_of(*runtime_)), AgentStatusCode::RateLimited);
  rotate_broker_session(*runtime_, 5);
  EXPECT_EQ(check(token_of(*runtime_)), AgentStatusCode::Ok);
}

TEST_F(RuntimeTest, RotationAndEpochSync) {
  set_endpoint();
  publish();
  const std::string old_token = token_of(*runtime_);
  sync_broker_lock_epoch(*runtime_, 5);
  EXPECT_EQ(token_of(*runtime_), old_token);

  sync_broker_lock_epoch(*runtime_, 6);
  EXPECT_NE(token_of(*runtime_), old_token);
  EXPECT_EQ(epoch_of(*runtime_), 6u);
  EXPECT_EQ(check_broker_session(*runtime_, old_token, 5, false), AgentStatusCode::Denied);
  auto published = parse_runtime_descriptor(as_bytes(read_file(descriptor())));
  ASSERT_TRUE(published);
  EXPECT_EQ(published->lock_epoch, 6u);
  EXPECT_EQ(std::string(published->session_token.data(), published->session_token.size()),
            token_of(*runtime_));
}

TEST_F(RuntimeTest, RenewalOnlyAfterExpiry) {
  set_endpoint();
  publish();
  const std::string first = token_of(*runtime_);
  ASSERT_TRUE(renew_expired_broker_session(*runtime_));
  EXPECT_EQ(token_of(*runtime_), first);
  wall_.set_ms(kStart + 43'200'001);
  ASSERT_TRUE(renew_expired_broker_session(*runtime_));
  EXPECT_NE(token_of(*runtime_), first);
  EXPECT_EQ(epoch_of(*runtime_), 5u);
  EXPECT_EQ(check(token_of(*runtime_)), AgentStatusCode::Ok);

  // A renewal that cannot publish keeps the old session but still empties the window.
  wall_.set_ms(kStart + 2 * 43'200'001);
  const std::string second = token_of(*runtime_);
  std::ofstream(tmp_.path() / "target") << "x";
  std::filesystem::remove(descriptor());
  std::filesystem::create_symlink(tmp_.path() / "target", descriptor());
  ASSERT_FALSE(renew_expired_broker_session(*runtime_));
  EXPECT_EQ(token_of(*runtime_), second);
  EXPECT_TRUE((*runtime_->window.lock())->empty());
}

TEST_F(RuntimeTest, PoisonedLocks) {
  poison(runtime_->window);
  EXPECT_EQ(check(token_of(*runtime_)), AgentStatusCode::Unavailable);
  reset_broker_rate_window(*runtime_);  // does nothing, does not wait
  const std::string token = token_of(*runtime_);
  poison(runtime_->session);
  EXPECT_EQ(check_broker_session(*runtime_, token, 5, true), AgentStatusCode::Unavailable);
  auto replaced = replace_broker_session_token(*runtime_, 6);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().message, kSessionLockText);
  EXPECT_FALSE(renew_expired_broker_session(*runtime_));
  EXPECT_FALSE(runtime_->session_lock_epoch());
  sync_broker_lock_epoch(*runtime_, 5);  // tries a rotation, which fails quietly
}

TEST_F(RuntimeTest, KeeperRenewsAnExpiredSessionAndStopsPromptly) {
  set_endpoint();
  publish();
  const std::string first = token_of(*runtime_);
  wall_.set_ms(kStart + 43'200'001);
  {
    auto keeper = spawn_session_keeper(runtime_, 20ms);
    ASSERT_TRUE(keeper) << keeper.error();
    for (int i = 0; i < 200 && token_of(*runtime_) == first; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_NE(token_of(*runtime_), first);
  }
  auto keeper = spawn_session_keeper(runtime_);
  ASSERT_TRUE(keeper);
  std::this_thread::sleep_for(20ms);  // into its 60-second wait
  const auto start = std::chrono::steady_clock::now();
  { auto stopped = std::move(*keeper); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

}  // namespace
}  // namespace tamberlyn::broker
