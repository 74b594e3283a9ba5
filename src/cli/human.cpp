#include "cli/human.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "cli/say.h"
#include "common/crypto.h"
#include "common/time.h"
#include "common/unicode.h"
#include "platform/secret_service_keychain.h"
#include "platform/session_bus.h"
#include "records/reveal.h"
#include "vault/backup/backup.h"
#include "vault/file/envelope.h"
#include "vault/file/storage.h"
#include "vault/manager/anchor.h"
#include "vault/manager/auto_lock.h"
#include "vault/manager/record_views.h"
#include "vault/manager/security_journal.h"
#include "vault/manager/status.h"
#include "vault/manager/unlock.h"
#include "vault/manager/unlock_throttle.h"
#include "vault/model/records.h"

namespace tamberlyn::cli {

namespace {

constexpr int kHumanExitOk = 0;
constexpr int kHumanExitUsage = 64;
constexpr int kHumanExitUnavailable = 69;
constexpr int kHumanExitSoftware = 70;
constexpr int kHumanExitIoError = 74;
constexpr int kHumanExitNoPerm = 77;

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A message of cli/messages.h in the client's language, ended with a line feed.
void emit_message(const HumanServices& services, std::string_view text) {
  std::string line(i18n::translate(services.language, text));
  line += '\n';
  write_all(services.err_fd, line);
}

// A prompt of cli/messages.h in the client's language, and the space after it.
std::string prompt_text(const HumanServices& services, std::string_view text) {
  return std::string(i18n::translate(services.language, text)) + " ";
}

// Closes the unlocked session when the subcommand ends, on every path; a failure to close
// leaves the vault locked anyway and is not reported.
class HumanSessionClose {
 public:
  explicit HumanSessionClose(vault::VaultManager& manager) noexcept : manager_(manager) {}
  HumanSessionClose(const HumanSessionClose&) = delete;
  HumanSessionClose& operator=(const HumanSessionClose&) = delete;
  ~HumanSessionClose() { (void)vault::close_vault_session(manager_, kHumanCloseReason); }

 private:
  vault::VaultManager& manager_;
};

// Unlocks unless a session is open; the unlock applies and records the throttle. `password`
// stays with the caller.
std::expected<void, vault::VaultError> unlock_if_locked(vault::VaultManager& manager,
                                                        const SecretBytes& password) {
  if (manager.session) return {};
  return vault::unlock_vault_with_password(manager, password.clone());
}

// The first two steps of list and export: the password, then the unlock. None when the
// subcommand ends here with `exit_code`.
std::optional<int> read_password_and_unlock(vault::VaultManager& manager, HumanServices& services) {
  std::expected<SecretBytes, PromptFailure> password =
      services.prompt(prompt_text(services, kPasswordPrompt));
  if (!password) {
    emit_message(services, kPasswordUnreadableText);
    return kHumanExitIoError;
  }
  if (!unlock_if_locked(manager, *password)) {
    emit_message(services, kUnlockFailedText);
    return kHumanExitNoPerm;
  }
  return std::nullopt;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::expected<bool, vault::VaultError> regular_vault_file(const vault::VaultStorage& storage) {
  struct ::stat st {};
  const std::string name(vault::kVaultFileName);
  if (::fstatat(storage.dir_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return S_ISREG(st.st_mode);
  }
  if (errno == ENOENT) return false;
  return std::unexpected(vault::VaultError::storage_errno(errno, "stat vault.tmbl"));
}

}  // namespace

bool is_password_argument(std::string_view argument) {
  std::string lower(argument);
  for (char& c : lower) c = ascii_lower(c);
  return lower == "-p" || lower.starts_with("--password") ||
         lower.starts_with("--master-password") || lower.starts_with("password=") ||
         lower.starts_with("--pass=");
}

HumanServices HumanServices::from_process() {
  HumanServices services;
  services.dirs = platform::DirsEnvironment::from_process();
  services.keychain = std::make_shared<platform::SecretServiceKeychain>();
  services.language = terminal_language();
  services.prompt = [](std::string_view prompt) { return prompt_master_password(prompt); };
  services.interactive = [] { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; };
  services.variable_set = [](std::string_view name) {
    return std::getenv(std::string(name).c_str()) != nullptr;
  };
  return services;
}

std::expected<std::unique_ptr<vault::VaultManager>, vault::VaultError> open_human_vault(
    const std::filesystem::path& vault_dir, std::shared_ptr<platform::Keychain> keychain) {
  // The directory, the legacy name and vault.lock under its exclusive lock.
  auto storage = vault::open_vault_storage(vault_dir);
  if (!storage) return std::unexpected(std::move(storage).error());
  auto journal = vault::open_storage_security_journal(*storage, keychain);
  if (!journal) return std::unexpected(std::move(journal).error());
  std::optional<vault::VaultEnvelope> envelope;
  auto regular = regular_vault_file(*storage);
  if (!regular) return std::unexpected(std::move(regular).error());
  if (*regular) {
    auto read = vault::read_vault_envelope(storage->dir, storage->vault_path);
    if (!read) return std::unexpected(std::move(read).error());
    envelope = std::move(*read);
  }
  const vault::UnlockThrottle throttle =
      vault::rebuild_unlock_throttle(journal->events(), now_ms(), system_monotonic_clock().now());
  auto manager = std::make_unique<vault::VaultManager>(
      std::move(*storage), std::move(*journal), std::move(envelope), throttle,
      std::make_shared<vault::KeychainAnchorStore>(std::move(keychain)));
  vault::install_idle_auto_lock(*manager);
  // An unlock of a body in an older format keeps the stored file as a backup first, as in the
  // application.
  vault::install_reason_backups(*manager);
  return manager;
}

int list_vault_items_cli(vault::VaultManager& manager, HumanServices& services) {
  if (const std::optional<int> ended = read_password_and_unlock(manager, services)) return *ended;
  HumanSessionClose close(manager);
  auto views = vault::build_record_views(manager);
  if (!views) {
    emit_message(services, kListFailedText);
    return kHumanExitSoftware;
  }
  const std::string& language = services.language;
  std::string text;
  for (const vault::RecordView& record : *views) {
    text += "[" + record.id.to_string() + "] " + unicode::replace_control_characters(record.label);
    text +=
        " (" + i18n::translate_count(language, kListFieldCountText, record.fields.size()) + ")\n";
    for (const vault::FieldView& field : record.fields) {
      const std::string label = unicode::replace_control_characters(field.label);
      const std::string id = field.handle.to_string();
      text += "  - ";
      text += i18n::translate(
          language, kListFieldLineText,
          {{"label", label},
           {"id", id},
           {"kind", vault::field_kind_name(field.kind)},
           {"ai",
            i18n::translate(language, field.ai_enabled ? kListAiAllowedWord : kListAiBlockedWord)},
           {"value", i18n::translate(language, field.has_value ? kListValuePresentWord
                                                               : kListValueAbsentWord)}});
      text += "\n";
    }
  }
  write_all(services.out_fd, text);
  // Labels are not secret, but nothing read from the vault stays around longer than needed.
  drop_zeroizing_bytes(text);
  return kHumanExitOk;
}

int reveal_field_cli(vault::VaultManager& manager, HumanServices& services, const Uuid& field_id) {
  std::expected<SecretBytes, PromptFailure> first =
      services.prompt(prompt_text(services, kPasswordPrompt));
  if (!first) return kHumanExitIoError;
  if (!unlock_if_locked(manager, *first)) {
    emit_message(services, kUnlockFailedText);
    return kHumanExitNoPerm;
  }
  HumanSessionClose close(manager);
  std::expected<SecretBytes, PromptFailure> second =
      services.prompt(prompt_text(services, kRevealRepeatPrompt));
  if (!second) return kHumanExitIoError;
  if (!crypto::constant_time_equal(first->span(), second->span())) {
    emit_message(services, kRevealRepeatDiffersText);
    return kHumanExitNoPerm;
  }
  first->clear();
  second->clear();
  auto value = records::reveal_text_value(manager, field_id);
  if (!value) {
    emit_message(services, kRevealFailedText);
    return kHumanExitSoftware;
  }
  value->push_back('\n');
  write_all(services.out_fd, *value);
  // A short value sits inside the string object, where the allocator's wipe does not reach.
  secure_wipe(value->data(), value->capacity());
  return kHumanExitOk;
}

int export_vault_cli(vault::VaultManager& manager, HumanServices& services,
                     const std::filesystem::path& destination) {
  if (const std::optional<int> ended = read_password_and_unlock(manager, services)) return *ended;
  HumanSessionClose close(manager);
  // A path typed at a terminal is taken from the current directory.
  std::filesystem::path target = destination;
  if (target.is_relative()) {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec) target = cwd / target;
  }
  auto written = vault::create_external_backup_file(manager, target);
  if (!written) {
    emit_message(services, kExportFailedText);
    return kHumanExitSoftware;
  }
  const std::string path = written->string();
  write_all(services.out_fd,
            i18n::translate(services.language, kExportDoneText, {{"path", path}}) + "\n");
  return kHumanExitOk;
}

int run_human(std::span<const std::string> args, HumanServices& services) {
  // 1. Password sources other than the terminal, before the subcommand is looked at.
  bool refused = false;
  for (std::string_view name : kRefusedPasswordVariables) refused |= services.variable_set(name);
  for (const std::string& arg : args) refused |= is_password_argument(arg);
  if (refused) {
    emit_message(services, kHumanRefusedSourceText);
    return kHumanExitUsage;
  }

  // 2. The subcommand.
  enum class Sub { Status, List, Reveal, Export };
  Sub sub = Sub::Status;
  std::optional<Uuid> field_id;
  std::filesystem::path destination;
  if (args.size() == 1 && args[0] == "status") {
    sub = Sub::Status;
  } else if (args.size() == 1 && args[0] == "list") {
    sub = Sub::List;
  } else if (args.size() == 2 && args[0] == "reveal" && Uuid::parse(args[1])) {
    sub = Sub::Reveal;
    field_id = Uuid::parse(args[1]);
  } else if (args.size() == 2 && args[0] == "export" && !args[1].empty()) {
    sub = Sub::Export;
    destination = args[1];
  } else {
    emit_message(services, kHumanUsageText);
    return kHumanExitUsage;
  }

  // 3. A value is shown only to a person at a terminal.
  if (sub == Sub::Reveal && !services.interactive()) {
    emit_message(services, kRevealNeedsTerminalText);
    return kHumanExitNoPerm;
  }

  // 4-5. The vault directory and its storage; why it failed is not shown.
  const std::optional<std::filesystem::path> dir = platform::vault_directory(services.dirs);
  if (!dir) {
    emit_message(services, kVaultPathUnknownText);
    return kHumanExitUnavailable;
  }
  auto manager = open_human_vault(*dir, services.keychain);
  if (!manager) {
    emit_message(services, kVaultOpenFailedText);
    return kHumanExitUnavailable;
  }

  // 6. The subcommand; the manager (and with it vault.lock) is released before returning.
  std::unique_ptr<vault::VaultManager> opened = std::move(*manager);
  switch (sub) {
    case Sub::Status: {
      const vault::VaultStatus status = vault::build_vault_status(*opened);
      const std::string seconds = std::to_string(status.auto_lock_seconds);
      const std::string line =
          i18n::translate(services.language, kStatusLineText,
                          {{"initialized", status.initialized ? "true" : "false"},
                           {"locked", status.locked ? "true" : "false"},
                           {"seconds", seconds}}) +
          "\n";
      write_all(services.out_fd, line);
      return kHumanExitOk;
    }
    case Sub::List:
      return list_vault_items_cli(*opened, services);
    case Sub::Reveal:
      return reveal_field_cli(*opened, services, *field_id);
    case Sub::Export:
      return export_vault_cli(*opened, services, destination);
  }
  return kHumanExitSoftware;
}

int human_command(std::span<const std::string> args) {
  // A shell without the desktop's bus address (a console login, su) still reaches the keyring:
  // the bus is found as the bridge finds it, before anything starts a thread.
  platform::adopt_session_bus_address();
  HumanServices services = HumanServices::from_process();
  return run_human(args, services);
}

}  // namespace tamberlyn::cli
