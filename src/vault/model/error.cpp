#include "vault/model/error.h"

#include <array>
#include <cstring>

#include "common/fs.h"
#include "common/json.h"

namespace tamberlyn::vault {
namespace {

struct KindInfo {
  std::string_view name;
  std::string_view code;
  std::string_view message;
};

// Indexed by VaultErrorKind, in declaration order.
constexpr std::array<KindInfo, 24> kKinds = {{
    {"AuthenticationFailed", "authentication-failed", "인증 또는 금고 무결성 검증에 실패했습니다"},
    {"UnlockThrottled", "unlock-throttled", "입력 시도가 반복되어 잠시 대기해야 합니다"},
    {"AuditCorrupt", "integrity-failed", "감사 체인이 손상되었습니다"},
    {"SecurityJournalCorrupt", "integrity-failed", "잠금 상태 보안 저널이 손상되었습니다"},
    {"SecurityJournalUnavailable", "security-store-unavailable",
     "운영체제 보안 저장소에서 저널 키를 열 수 없습니다"},
    {"Locked", "locked", "금고가 잠겨 있습니다"},
    {"FieldNotFound", "not-found", "요청한 정보를 찾을 수 없습니다"},
    {"FieldAmbiguous", "ambiguous", "같은 이름의 정보가 여러 개입니다"},
    {"AgentAccessDisabled", "ai-disabled", "이 정보는 AI 접근이 꺼져 있습니다"},
    {"InvalidFormat", "invalid-request", "지원하지 않거나 손상된 금고 형식입니다"},
    {"InvalidKdf", "invalid-request", "KDF 매개변수가 허용 범위를 벗어났습니다"},
    {"InvalidInput", "invalid-request", "입력값이 유효하지 않습니다: "},
    {"UnsafePath", "unsafe-path", "금고 경로가 안전하지 않습니다"},
    {"AlreadyOpen", "already-open", "금고가 다른 프로세스에서 사용 중입니다"},
    {"AnchorUnavailable", "security-store-unavailable",
     "운영체제 보안 저장소를 사용할 수 없어 금고를 열 수 없습니다"},
    {"AnchorMissing", "anchor-missing",
     "이 기기에 금고 검증 기록이 없습니다. 원본 파일을 보존하고 새 PC나 빈 저장소에서 ‘백업 "
     "파일로 금고 가져오기’를 사용하세요. 백업 당시 마스터 비밀번호가 필요합니다"},
    {"RollbackDetected", "rollback-detected",
     "금고 rollback 또는 보안 anchor 불일치를 감지했습니다"},
    {"RestoreFailed", "restore-failed", "암호화 백업 복구 검증에 실패했습니다"},
    {"SecurityResetNotApplied", "security-reset-not-applied",
     "보안 재설정 저장에 실패해 이전 금고가 유지됩니다. 이전 비밀번호로 여세요. 변경 전 백업은 "
     "vault/backups에 보존됩니다"},
    {"SecurityResetIncomplete", "security-reset-incomplete",
     "새 금고 파일은 확인했지만 보안 재설정이 완료되지 않았습니다. 새 비밀번호로 다시 열어 이전 "
     "신원 회수를 완료하세요. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요"},
    {"SecurityResetUncertain", "security-reset-uncertain",
     "보안 재설정 저장 결과를 확인할 수 없습니다. 금고와 vault/backups의 변경 전 백업을 삭제하지 "
     "마세요. 저장 장치를 확인한 뒤 앱을 다시 실행하고 새 비밀번호, 이전 비밀번호 순서로 "
     "확인하세요"},
    {"Storage", "operation-failed", "저장 공간 오류"},
    {"Serialization", "operation-failed", "직렬화 형식 오류"},
    {"Crypto", "operation-failed", "암호 연산 오류"},
}};

const KindInfo& info(VaultErrorKind kind) noexcept {
  return kKinds[static_cast<std::size_t>(kind)];
}

void append_json_string(std::string& out, std::string_view s) {
  SecretString literal;
  json::append_string_literal(literal, s);
  out.append(literal.data(), literal.size());
}

}  // namespace

VaultError VaultError::unlock_throttled(std::uint64_t retry_after_seconds) {
  VaultError e(VaultErrorKind::UnlockThrottled);
  e.retry_after_seconds_ = retry_after_seconds;
  return e;
}

VaultError VaultError::invalid_input(std::string_view detail) {
  VaultError e(VaultErrorKind::InvalidInput);
  e.detail_ = std::string(detail);
  return e;
}

VaultError VaultError::storage(std::error_code code, std::string message) {
  VaultError e(VaultErrorKind::Storage);
  if (message.empty()) message = code.message();
  e.source_ = VaultErrorSource{VaultErrorSource::Type::Io, code, std::move(message)};
  return e;
}

VaultError VaultError::storage_errno(int err, std::string_view context) {
  std::error_code code(err, std::generic_category());
  std::string message(context);
  if (!message.empty()) message += ": ";
  message += code.message();
  return storage(code, std::move(message));
}

VaultError VaultError::from_fs(const fs::FsError& error) {
  if (error.is_symlink()) return VaultError(VaultErrorKind::UnsafePath);
  return storage_errno(error.err, error.context);
}

VaultError VaultError::serialization(std::string message) {
  VaultError e(VaultErrorKind::Serialization);
  e.source_ = VaultErrorSource{VaultErrorSource::Type::Json, {}, std::move(message)};
  return e;
}

std::string_view vault_error_code(VaultErrorKind kind) noexcept { return info(kind).code; }

std::string display_vault_error(const VaultError& e) {
  std::string text(info(e.kind()).message);
  if (e.kind() == VaultErrorKind::InvalidInput) text += e.detail();
  return text;
}

std::string debug_vault_error(const VaultError& e) {
  std::string text(info(e.kind()).name);
  switch (e.kind()) {
    case VaultErrorKind::UnlockThrottled:
      text += "{ retry_after_seconds: " + std::to_string(e.retry_after_seconds()) + " }";
      break;
    case VaultErrorKind::InvalidInput:
      text += "(\"" + e.detail() + "\")";
      break;
    case VaultErrorKind::Storage:
    case VaultErrorKind::Serialization:
      if (e.source()) text += "(" + e.source()->message + ")";
      break;
    default:
      break;
  }
  return text;
}

const VaultErrorSource* vault_error_source(const VaultError& e) noexcept {
  return e.source() ? &*e.source() : nullptr;
}

std::string format_vault_error_json(const VaultError& e) {
  std::string out = "{\"code\":";
  append_json_string(out, vault_error_code(e.kind()));
  out += ",\"message\":";
  append_json_string(out, display_vault_error(e));
  if (e.kind() == VaultErrorKind::UnlockThrottled) {
    out += ",\"retry_after_seconds\":";
    out += std::to_string(e.retry_after_seconds());
  }
  out.push_back('}');
  return out;
}

}  // namespace tamberlyn::vault
