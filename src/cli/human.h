// The `human` role: the terminal client for a person. It shows the vault's status, lists its
// items without values, reveals one text value, or writes an encrypted export, without the
// window. It opens the vault storage itself, in the application's directory and under the same
// exclusive `vault.lock`, so it works only while the application (or another client) is not
// running. The master password comes only from the controlling terminal with echo off;
// passwords offered in arguments or the environment are refused before anything else. Every
// session it unlocks is closed again ("manual") before it returns.
//
// Single-threaded and blocking; lives above the vault, the commands and the records libraries,
// which the bridge executable never links.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cli/terminal.h"
#include "common/bytes.h"
#include "common/uuid.h"
#include "platform/data_dirs.h"
#include "platform/keychain.h"
#include "vault/manager/manager.h"

namespace tamberlyn::cli {

inline constexpr std::string_view kHumanRefusedSourceText =
    "보안: 마스터 비밀번호는 argv·환경변수로 받지 않습니다. 대화형 프롬프트를 사용하세요.\n";
inline constexpr std::string_view kHumanUsageText =
    "사용법: tamberlyn human <status|list|reveal <id>|export <path>>\n";
inline constexpr std::string_view kRevealNeedsTerminalText =
    "보안: reveal은 대화형 터미널에서만 허용됩니다.\n";
inline constexpr std::string_view kVaultPathUnknownText = "금고 경로를 확인하지 못했습니다.\n";
inline constexpr std::string_view kVaultOpenFailedText =
    "금고를 열지 못했습니다(앱이 실행 중이면 먼저 종료하고, 운영체제 보안 저장소를 확인하세요).\n";
inline constexpr std::string_view kPasswordPrompt = "마스터 비밀번호: ";
inline constexpr std::string_view kRevealRepeatPrompt = "reveal 확인 — 마스터 비밀번호 재입력: ";
inline constexpr std::string_view kPasswordUnreadableText = "비밀번호 입력을 읽지 못했습니다.\n";
inline constexpr std::string_view kUnlockFailedText = "잠금 해제에 실패했습니다.\n";
inline constexpr std::string_view kListFailedText = "목록을 가져오지 못했습니다\n";
inline constexpr std::string_view kRevealRepeatDiffersText = "재인증 실패: reveal을 취소합니다.\n";
inline constexpr std::string_view kRevealFailedText = "필드를 reveal하지 못했습니다.\n";
inline constexpr std::string_view kExportFailedText = "무손실 내보내기에 실패했습니다\n";
inline constexpr std::string_view kExportDoneText = "암호화 무손실 내보내기 완료: ";
inline constexpr std::string_view kHumanCloseReason = "manual";

// The variables whose mere presence (even empty) refuses every subcommand.
inline constexpr std::string_view kRefusedPasswordVariables[] = {
    "TAMBERLYN_PASSWORD", "TAMBERLYN_MASTER_PASSWORD", "TAMBERLYN_PW"};

// True for an argument after `human` that offers a password: after ASCII lowercasing, exactly
// "-p", or beginning with "--password", "--master-password", "password=" or "--pass=".
[[nodiscard]] bool is_password_argument(std::string_view argument);

// What the client needs of the process; the tests bring their own.
struct HumanServices {
  platform::DirsEnvironment dirs;
  std::shared_ptr<platform::Keychain> keychain;
  std::function<std::expected<SecretBytes, PromptFailure>(std::string_view prompt)> prompt;
  // Whether standard input and standard output are both terminals.
  std::function<bool()> interactive;
  // Whether an environment variable is set.
  std::function<bool(std::string_view name)> variable_set;
  int out_fd = 1;
  int err_fd = 2;

  // The process's environment, the Secret Service, /dev/tty and the standard streams.
  static HumanServices from_process();
};

// The vault storage opened as the application opens it at start (directory 0700, the legacy
// file name, vault.lock under an exclusive lock, the journal, the vault file when there is one,
// the throttle from the journal) and a locked manager over it. AlreadyOpen while another
// process holds vault.lock.
[[nodiscard]] std::expected<std::unique_ptr<vault::VaultManager>, vault::VaultError>
open_human_vault(const std::filesystem::path& vault_dir,
                 std::shared_ptr<platform::Keychain> keychain);

// The subcommands on an opened, locked manager; each returns the exit code and closes every
// session it opens.
[[nodiscard]] int list_vault_items_cli(vault::VaultManager& manager, HumanServices& services);
[[nodiscard]] int reveal_field_cli(vault::VaultManager& manager, HumanServices& services,
                                   const Uuid& field_id);
[[nodiscard]] int export_vault_cli(vault::VaultManager& manager, HumanServices& services,
                                   const std::filesystem::path& destination);

// `args` are those after `human`; returns the exit code.
[[nodiscard]] int run_human(std::span<const std::string> args, HumanServices& services);
// The same with the process's services: the program's `human` role.
[[nodiscard]] int human_command(std::span<const std::string> args);

}  // namespace tamberlyn::cli
