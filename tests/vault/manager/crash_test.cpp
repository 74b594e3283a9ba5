// Crash consistency of the save, for real: a child process (forked from the test) opens a
// vault directory and saves in a loop (a counter, images added
// and removed so that attachment files come and go), and is killed with SIGKILL at a random
// moment. After every kill the vault must open with the password and its anchor, holding the
// state of the last finished save or of the one that was running, and the next save must work
// and leave no stray attachment file; after the last kill one open leaves no leftover.
//
// The keychain of both processes is a directory of item files written durably, so that the
// anchor survives the kill as the file does.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/crypto.h"
#include "common/fs.h"
#include "vault/backup/backup.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"
#include "vault/manager/vault_fixture.h"

namespace tamberlyn::vault {
namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 30;
constexpr std::string_view kCounterLabel = "counter";

// Keychain items as files of a directory, each replaced atomically and durably.
class DirectoryKeychain final : public platform::Keychain {
 public:
  explicit DirectoryKeychain(const std::filesystem::path& dir) {
    auto fd = fs::ensure_private_directory(dir);
    if (!fd) std::abort();
    dir_fd_ = std::move(*fd);
  }

  std::expected<std::optional<SecretBytes>, platform::KeychainError> read_item(
      std::string_view service, std::string_view account) override {
    auto bytes = fs::read_regular_file_at(dir_fd_.get(), name(service, account), 1 << 20);
    if (!bytes) {
      if (bytes.error().is_not_found()) return std::optional<SecretBytes>();
      return std::unexpected(
          platform::KeychainError{platform::KeychainErrorKind::Failed, bytes.error().message()});
    }
    SecretBytes secret(*bytes);
    drop_zeroizing_bytes(*bytes);
    return std::optional<SecretBytes>(std::move(secret));
  }

  std::expected<void, platform::KeychainError> store_item(
      std::string_view service, std::string_view account,
      std::span<const std::uint8_t> secret) override {
    auto written =
        fs::durable_write_at(dir_fd_.get(), name(service, account), secret, fs::Replace::Allow);
    if (!written) {
      return std::unexpected(
          platform::KeychainError{platform::KeychainErrorKind::Failed, written.error().message()});
    }
    return {};
  }

  std::expected<bool, platform::KeychainError> delete_item(std::string_view service,
                                                           std::string_view account) override {
    auto removed = fs::unlink_at(dir_fd_.get(), name(service, account));
    if (!removed) {
      if (removed.error().is_not_found()) return false;
      return std::unexpected(
          platform::KeychainError{platform::KeychainErrorKind::Failed, removed.error().message()});
    }
    (void)fs::fsync_directory(dir_fd_.get());
    return true;
  }

 private:
  static std::string name(std::string_view service, std::string_view account) {
    return crypto::hex_lower(as_bytes(service)) + "." + crypto::hex_lower(as_bytes(account));
  }
  fs::UniqueFd dir_fd_;
};

VaultDocument counter_document() {
  VaultDocument document = test::sample_document();
  document.records[0].fields.insert(document.records[0].fields.begin(),
                                    test::text_field(kCounterLabel, "0"));
  test::number_slots(document);
  return document;
}

std::uint64_t counter_of(const VaultDocument& document) {
  const ZeroizingVector& value = document.records[0].fields[0].value;
  return std::stoull(std::string(value.begin(), value.end()));
}

std::size_t image_count(const VaultDocument& document) {
  std::size_t n = 0;
  for (const SecretField& field : document.records[0].fields) n += field.kind == FieldKind::Image;
  return n;
}

// One change of the loop: the counter to `n`; every third save adds an image, every fourth
// removes the oldest one, so that saves write new attachment files and sweep old ones.
std::expected<StagedAudit, VaultError> step_to(VaultDocument& document, std::uint64_t n) {
  std::vector<SecretField>& fields = document.records[0].fields;
  fields[0].value = test::bytes_of(std::to_string(n));
  if (n % 3 == 0) {
    fields.push_back(test::image_field("image " + std::to_string(n), 20'000 + n % 97,
                                       static_cast<std::uint8_t>(n)));
  }
  if (n % 4 == 0) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      if (it->kind == FieldKind::Image) {
        fields.erase(it);
        break;
      }
    }
  }
  test::number_slots(document);
  return StagedAudit{AuditActorKind::User, AuditAction::Update, "counter", std::to_string(n)};
}

// The child's side: opens the vault and saves until it is killed. Never returns; reports on
// `fd` "R" once open, "S<n>" before and "D<n>" after the save that sets the counter to n.
[[noreturn]] void run_save_loop(const std::filesystem::path& dir,
                                const std::filesystem::path& keychain_dir, int fd) {
  auto report = [fd](const std::string& line) {
    const std::string text = line + "\n";
    // One short write: atomic on a pipe.
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      std::_Exit(3);
    }
  };
  ManualMonotonicClock clock;
  auto manager =
      test::open_vault_manager(dir, std::make_shared<DirectoryKeychain>(keychain_dir), clock);
  if (manager == nullptr) {
    report("Fopen");
    std::_Exit(4);
  }
  if (auto opened = test::open_with_password(*manager); !opened) {
    report("F" + debug_vault_error(opened.error()));
    std::_Exit(4);
  }
  report("R");
  for (;;) {
    const std::uint64_t n = counter_of(manager->session->document) + 1;
    report("S" + std::to_string(n));
    auto saved = stage_vault_change(*manager, [n](VaultDocument& d) { return step_to(d, n); });
    if (!saved) {
      report("F" + debug_vault_error(saved.error()));
      std::_Exit(4);
    }
    report("D" + std::to_string(n));
  }
}

struct ChildRun {
  std::string progress;  // every line the child reported
  int status = 0;
};

// A forked child running `body` (the save loop by default), which reports on the descriptor it
// is given. The parent must hold no manager of the directory when it forks (the child would
// share its vault.lock) and must have no other thread.
class CrashChildProcess {
 public:
  using Body = std::function<void(int report_fd)>;

  CrashChildProcess(const std::filesystem::path& dir, const std::filesystem::path& keychain,
                    const std::filesystem::path& tmp, Body body = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    read_end_ = fs::UniqueFd(fds[0]);
    fs::UniqueFd write_end(fds[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
      read_end_.reset();
      // Were anything staged in TMPDIR, it would stay inside the test's directory.
      ::setenv("TMPDIR", tmp.c_str(), 1);
      if (!body) run_save_loop(dir, keychain, write_end.get());
      body(write_end.get());
      std::_Exit(5);
    }
  }
  ~CrashChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  bool started() const { return pid_ > 0; }

  // Reads until the child has reported `line` or `timeout` passed.
  bool wait_for(std::string_view line, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (progress_.find(std::string(line) + "\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd pfd{read_end_.get(), POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
      if (!read_some()) return false;
    }
    return true;
  }
  const std::string& progress() const { return progress_; }

  ChildRun kill_and_collect() {
    ChildRun run;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &run.status, 0);
    pid_ = -1;
    while (read_some()) {
    }
    run.progress = progress_;
    return run;
  }

 private:
  bool read_some() {
    char buffer[4096];
    const ssize_t n = ::read(read_end_.get(), buffer, sizeof buffer);
    if (n <= 0) return false;
    progress_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  fs::UniqueFd read_end_;
  std::string progress_;
};

// The last counter value a line with `prefix` reported, if any.
std::optional<std::uint64_t> last_reported(const std::string& progress, char prefix) {
  std::optional<std::uint64_t> last;
  std::size_t pos = 0;
  while (pos < progress.size()) {
    const std::size_t end = progress.find('\n', pos);
    if (end == std::string::npos) break;  // a line cut by the kill
    if (progress[pos] == prefix) last = std::stoull(progress.substr(pos + 1, end - pos - 1));
    pos = end + 1;
  }
  return last;
}

std::set<std::string> listed_attachment_files(const VaultEnvelope& envelope) {
  std::set<std::string> names;
  for (const Blob& blob : envelope.attachments) names.insert(attachment_file_name(blob.id));
  return names;
}

std::set<std::string> attachment_files_on_disk(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const std::string& name : test::list_dir(dir / kAttachmentsDirName)) {
    if (name.ends_with(".bin") && !name.starts_with(".")) names.insert(name);
  }
  return names;
}

TEST(CrashConsistency, KilledSaveLoopsAlwaysLeaveAnOpenableVault) {
  test::TempDir tmp;
  const std::filesystem::path dir = tmp.path() / "vault";
  const std::filesystem::path keychain_dir = tmp.path() / "keychain";
  const std::filesystem::path child_tmp = tmp.path() / "tmp";
  std::filesystem::create_directory(child_tmp);
  auto keychain = std::make_shared<DirectoryKeychain>(keychain_dir);
  ManualMonotonicClock clock;
  {
    auto manager = test::open_vault_manager(dir, keychain, clock);
    ASSERT_NE(manager, nullptr);
    test::create_vault(*manager, counter_document());
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
  }

  std::mt19937 random(std::random_device{}());
  std::uint64_t counter = 0;
  // The kill lands uniformly within a window of a few saves, measured as the rounds go.
  std::chrono::microseconds window = 60ms;
  int interrupted_saves = 0;
  int new_state_before_done = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ChildRun run;
    {
      CrashChildProcess child(dir, keychain_dir, child_tmp);
      ASSERT_TRUE(child.started());
      ASSERT_TRUE(child.wait_for("R", 60s))
          << "the child did not open the vault: " << child.progress();
      const auto started = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::microseconds(
          std::uniform_int_distribution<std::int64_t>(0, window.count())(random)));
      run = child.kill_and_collect();
      const auto ran = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - started);
      ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL)
          << "the child ended by itself: " << run.progress;
      const auto done = last_reported(run.progress, 'D');
      const std::uint64_t saves = done ? *done - counter : 0;
      if (saves > 0) window = std::max<std::chrono::microseconds>(2ms, ran * 4 / saves);
    }
    const std::optional<std::uint64_t> done = last_reported(run.progress, 'D');
    const std::optional<std::uint64_t> begun = last_reported(run.progress, 'S');
    const std::uint64_t finished = done.value_or(counter);
    std::set<std::uint64_t> allowed = {finished};
    if (begun && *begun > finished) {
      allowed.insert(*begun);
      ++interrupted_saves;
    }

    // The next process opens the vault, as the old state or the new.
    auto manager = test::open_vault_manager(dir, keychain, clock);
    ASSERT_NE(manager, nullptr);
    auto opened = test::open_with_password(*manager);
    ASSERT_TRUE(opened) << debug_vault_error(opened.error()) << "\n" << run.progress;
    const VaultDocument& document = manager->session->document;
    counter = counter_of(document);
    EXPECT_TRUE(allowed.contains(counter)) << "counter " << counter << "\n" << run.progress;
    if (counter != finished) ++new_state_before_done;
    EXPECT_EQ(image_count(document), manager->envelope->attachments.size());

    // Nothing left behind breaks the next save, which also clears stray attachment files.
    auto saved = record_audit_event_and_save(*manager, AuditActorKind::User, AuditAction::Read,
                                             "vault", "crash-check");
    ASSERT_TRUE(saved) << debug_vault_error(saved.error());
    EXPECT_EQ(attachment_files_on_disk(dir), listed_attachment_files(*manager->envelope));
  }
  // How the kills fell, for the record: saves cut anywhere, and saves whose new file was in
  // place before the child could report it.
  RecordProperty("interrupted_saves", interrupted_saves);
  RecordProperty("new_state_before_done", new_state_before_done);
  // One more kill, and a last clean open by a process that did not write the state it reads.
  {
    CrashChildProcess child(dir, keychain_dir, child_tmp);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.wait_for("R", 60s)) << child.progress();
    std::this_thread::sleep_for(window / 2);
    (void)child.kill_and_collect();
  }
  auto manager = test::open_vault_manager(dir, keychain, clock);
  ASSERT_NE(manager, nullptr);
  ASSERT_TRUE(test::open_with_password(*manager));
  EXPECT_GE(counter_of(manager->session->document), counter);
  // The open removed whatever the killed saves left: temporary files, staging directories.
  for (const auto& sub : {dir, dir / kAttachmentsDirName}) {
    for (const std::string& name : test::list_dir(sub)) {
      EXPECT_FALSE(name.ends_with(".tmp") || name.starts_with(kEncryptedTempDirPrefix))
          << (sub / name);
    }
  }
  EXPECT_EQ(test::list_dir(child_tmp), std::vector<std::string>{}) << "nothing is staged in TMPDIR";
}

// Reports "P" when a finished temporary is about to get its name, and then waits for the kill.
class StopBeforePublishOps final : public VaultFileOps {
 public:
  explicit StopBeforePublishOps(int report_fd) : report_fd_(report_fd) {}
  std::expected<void, fs::FsError> publish_file(int dir_fd, const std::string& temp,
                                                const std::string& name) override {
    if (::write(report_fd_, "P\n", 2) != 2) std::_Exit(3);
    for (;;) ::pause();
    return VaultFileOps::publish_file(dir_fd, temp, name);
  }

 private:
  int report_fd_;
};

// Where a backup child is killed: with an internal backup's whole temporary written, with an
// external backup's, or while it holds a read archive's extracted attachment files.
enum class BackupKill { InternalTemporary, ExternalTemporary, ReadExtraction };

// The child's side: opens the vault, reports "R", and goes to the point of `kill`.
[[noreturn]] void run_backup_until_killed(const std::filesystem::path& dir,
                                          const std::filesystem::path& keychain_dir,
                                          const std::filesystem::path& export_dir, BackupKill kill,
                                          int fd) {
  ManualMonotonicClock clock;
  auto manager =
      test::open_vault_manager(dir, std::make_shared<DirectoryKeychain>(keychain_dir), clock);
  if (manager == nullptr || !test::open_with_password(*manager)) std::_Exit(4);
  if (::write(fd, "R\n", 2) != 2) std::_Exit(3);
  StopBeforePublishOps stop(fd);
  switch (kill) {
    case BackupKill::InternalTemporary:
      (void)publish_backup_file(manager->storage, manual_backup_name(1), stop);
      break;
    case BackupKill::ExternalTemporary:
      manager->file_ops = std::shared_ptr<VaultFileOps>(&stop, [](VaultFileOps*) {});
      (void)create_external_backup_file(*manager, export_dir / "export.tmbl");
      break;
    case BackupKill::ReadExtraction: {
      if (!publish_backup_file(manager->storage, "tamberlyn-read.tmbl")) std::_Exit(4);
      auto read = open_backup_by_name(manager->storage, "tamberlyn-read.tmbl");
      if (!read || ::write(fd, "P\n", 2) != 2) std::_Exit(4);
      for (;;) ::pause();
    }
  }
  std::_Exit(4);
}

// What a killed writer of this vault could have left in `dir` (the vault directory, its
// `backups`, the system's temporary folder or the folder of an export).
std::vector<std::string> backup_leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const std::string& name : test::list_dir(dir)) {
    if (name.ends_with(".tmp") || name.starts_with(kEncryptedTempDirPrefix) ||
        name.starts_with(kRestoreTempDirPrefix) || name.starts_with(kExternalBackupNotePrefix)) {
      found.push_back((dir / name).string());
    }
  }
  return found;
}

// A vault with attachments: its backups are archives, and reading one extracts files.
VaultDocument document_with_images() {
  VaultDocument document = test::sample_document();
  for (std::uint8_t i = 0; i < 3; ++i) {
    document.records[0].fields.push_back(
        test::image_field("image " + std::to_string(i), 400'000, static_cast<std::uint8_t>(i)));
  }
  test::number_slots(document);
  return document;
}

TEST(CrashConsistency, KilledBackupsLeaveNothingAfterTheNextOpen) {
  test::TempDir tmp;
  const std::filesystem::path dir = tmp.path() / "vault";
  const std::filesystem::path keychain_dir = tmp.path() / "keychain";
  const std::filesystem::path child_tmp = tmp.path() / "tmp";
  const std::filesystem::path export_dir = tmp.path() / "exports";
  std::filesystem::create_directory(child_tmp);
  std::filesystem::create_directory(export_dir);
  auto keychain = std::make_shared<DirectoryKeychain>(keychain_dir);
  ManualMonotonicClock clock;
  {
    auto manager = test::open_vault_manager(dir, keychain, clock);
    ASSERT_NE(manager, nullptr);
    test::create_vault(*manager, document_with_images());
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
  }
  const std::vector<std::filesystem::path> places = {dir, dir / kBackupsDirName, child_tmp,
                                                     export_dir};
  auto leftovers = [&] {
    std::vector<std::string> left;
    for (const auto& where : places) {
      for (std::string& found : backup_leftovers(where)) left.push_back(std::move(found));
    }
    return left;
  };
  for (const BackupKill kill :
       {BackupKill::InternalTemporary, BackupKill::ExternalTemporary, BackupKill::ReadExtraction}) {
    SCOPED_TRACE(static_cast<int>(kill));
    {
      CrashChildProcess child(dir, keychain_dir, child_tmp, [&](int fd) {
        run_backup_until_killed(dir, keychain_dir, export_dir, kill, fd);
      });
      ASSERT_TRUE(child.started());
      ASSERT_TRUE(child.wait_for("P", 60s)) << child.progress();
      const ChildRun run = child.kill_and_collect();
      ASSERT_TRUE(WIFSIGNALED(run.status)) << run.progress;
    }
    // The kill left a copy of the vault behind, and one opening of the storage removes it.
    EXPECT_FALSE(leftovers().empty());
    auto manager = test::open_vault_manager(dir, keychain, clock);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    ASSERT_TRUE(test::open_with_password(*manager));
  }
  // Finished backups are not leftovers: the read one stays.
  EXPECT_TRUE(std::filesystem::exists(dir / kBackupsDirName / "tamberlyn-read.tmbl"));
}

}  // namespace
}  // namespace tamberlyn::vault
