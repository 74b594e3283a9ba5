#include "vault/model/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "common/test_helpers.h"

namespace tamberlyn::vault {
namespace {

struct KindRow {
  VaultErrorKind kind;
  std::string_view name;
  std::string_view code;
  std::string_view message;
};

// The table every page translation and journal entry depends on, byte for byte.
const std::vector<KindRow>& kind_table() {
  using K = VaultErrorKind;
  static const std::vector<KindRow> rows = {
      {K::AuthenticationFailed, "AuthenticationFailed", "authentication-failed",
       "인증 또는 금고 무결성 검증에 실패했습니다"},
      {K::UnlockThrottled, "UnlockThrottled", "unlock-throttled",
       "입력 시도가 반복되어 잠시 대기해야 합니다"},
      {K::AuditCorrupt, "AuditCorrupt", "integrity-failed", "감사 체인이 손상되었습니다"},
      {K::SecurityJournalCorrupt, "SecurityJournalCorrupt", "integrity-failed",
       "잠금 상태 보안 저널이 손상되었습니다"},
      {K::SecurityJournalUnavailable, "SecurityJournalUnavailable", "security-store-unavailable",
       "운영체제 보안 저장소에서 저널 키를 열 수 없습니다"},
      {K::Locked, "Locked", "locked", "금고가 잠겨 있습니다"},
      {K::FieldNotFound, "FieldNotFound", "not-found", "요청한 정보를 찾을 수 없습니다"},
      {K::FieldAmbiguous, "FieldAmbiguous", "ambiguous", "같은 이름의 정보가 여러 개입니다"},
      {K::AgentAccessDisabled, "AgentAccessDisabled", "ai-disabled",
       "이 정보는 AI 접근이 꺼져 있습니다"},
      {K::InvalidFormat, "InvalidFormat", "invalid-request",
       "지원하지 않거나 손상된 금고 형식입니다"},
      {K::InvalidKdf, "InvalidKdf", "invalid-request", "KDF 매개변수가 허용 범위를 벗어났습니다"},
      {K::InvalidInput, "InvalidInput", "invalid-request", "입력값이 유효하지 않습니다: "},
      {K::UnsafePath, "UnsafePath", "unsafe-path", "금고 경로가 안전하지 않습니다"},
      {K::AlreadyOpen, "AlreadyOpen", "already-open", "금고가 다른 프로세스에서 사용 중입니다"},
      {K::AnchorUnavailable, "AnchorUnavailable", "security-store-unavailable",
       "운영체제 보안 저장소를 사용할 수 없어 금고를 열 수 없습니다"},
      {K::AnchorMissing, "AnchorMissing", "anchor-missing",
       "이 기기에 금고 검증 기록이 없습니다. 원본 파일을 보존하고 새 PC나 빈 저장소에서 ‘백업 "
       "파일로 금고 가져오기’를 사용하세요. 백업 당시 마스터 비밀번호가 필요합니다"},
      {K::RollbackDetected, "RollbackDetected", "rollback-detected",
       "금고 rollback 또는 보안 anchor 불일치를 감지했습니다"},
      {K::RestoreFailed, "RestoreFailed", "restore-failed", "암호화 백업 복구 검증에 실패했습니다"},
      {K::SecurityResetNotApplied, "SecurityResetNotApplied", "security-reset-not-applied",
       "보안 재설정 저장에 실패해 이전 금고가 유지됩니다. 이전 비밀번호로 여세요. 변경 전 "
       "백업은 vault/backups에 보존됩니다"},
      {K::SecurityResetIncomplete, "SecurityResetIncomplete", "security-reset-incomplete",
       "새 금고 파일은 확인했지만 보안 재설정이 완료되지 않았습니다. 새 비밀번호로 다시 열어 "
       "이전 신원 회수를 완료하세요. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요"},
      {K::SecurityResetUncertain, "SecurityResetUncertain", "security-reset-uncertain",
       "보안 재설정 저장 결과를 확인할 수 없습니다. 금고와 vault/backups의 변경 전 백업을 "
       "삭제하지 마세요. 저장 장치를 확인한 뒤 앱을 다시 실행하고 새 비밀번호, 이전 비밀번호 "
       "순서로 확인하세요"},
      {K::Storage, "Storage", "operation-failed", "저장 공간 오류"},
      {K::Serialization, "Serialization", "operation-failed", "직렬화 형식 오류"},
      {K::Crypto, "Crypto", "operation-failed", "암호 연산 오류"},
  };
  return rows;
}

VaultError make(VaultErrorKind kind) {
  switch (kind) {
    case VaultErrorKind::UnlockThrottled:
      return VaultError::unlock_throttled(30);
    case VaultErrorKind::InvalidInput:
      return VaultError::invalid_input("");
    case VaultErrorKind::Storage:
      return VaultError::storage_errno(EIO, "write vault.tmbl");
    case VaultErrorKind::Serialization:
      return VaultError::serialization("bad token at 3");
    default:
      return VaultError(kind);
  }
}

TEST(VaultErrorTable, EveryKindHasItsCodeMessageAndJson) {
  const auto& rows = kind_table();
  ASSERT_EQ(rows.size(), 24u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(std::string(row.name));
    // Declaration order is the table order.
    EXPECT_EQ(static_cast<std::size_t>(row.kind), i);
    const VaultError e = make(row.kind);
    EXPECT_EQ(vault_error_code(row.kind), row.code);
    EXPECT_EQ(vault_error_code(e), row.code);
    EXPECT_EQ(display_vault_error(e), row.message);
    EXPECT_TRUE(debug_vault_error(e).starts_with(row.name));
    std::string expected = "{\"code\":\"" + std::string(row.code) + "\",\"message\":\"" +
                           std::string(row.message) + "\"";
    if (row.kind == VaultErrorKind::UnlockThrottled) expected += ",\"retry_after_seconds\":30";
    expected += "}";
    EXPECT_EQ(format_vault_error_json(e), expected);
    const bool has_source =
        row.kind == VaultErrorKind::Storage || row.kind == VaultErrorKind::Serialization;
    EXPECT_EQ(vault_error_source(e) != nullptr, has_source);
  }
}

TEST(VaultErrorJson, PayloadsAndEscapes) {
  EXPECT_EQ(format_vault_error_json(VaultError(VaultErrorKind::Locked)),
            R"({"code":"locked","message":"금고가 잠겨 있습니다"})");
  EXPECT_EQ(format_vault_error_json(VaultError::unlock_throttled(18446744073709551615u)),
            R"({"code":"unlock-throttled","message":"입력 시도가 반복되어 잠시 대기해야 합니다",)"
            R"("retry_after_seconds":18446744073709551615})");
  EXPECT_EQ(format_vault_error_json(VaultError::invalid_input("정보 값 크기가 유효하지 않습니다")),
            R"({"code":"invalid-request","message":"입력값이 유효하지 않습니다: 정보 값 크기가 )"
            R"(유효하지 않습니다"})");
  EXPECT_EQ(format_vault_error_json(VaultError::invalid_input("a\"b\\c\n")),
            R"({"code":"invalid-request","message":"입력값이 유효하지 않습니다: a\"b\\c\n"})");
  // A throttle of zero seconds still carries the member.
  EXPECT_NE(
      format_vault_error_json(VaultError::unlock_throttled(0)).find("\"retry_after_seconds\":0}"),
      std::string::npos);
}

TEST(VaultErrorJson, SourcesBelongToStorageAndSerializationOnly) {
  const VaultError io = VaultError::storage_errno(ENOSPC, "write vault.tmbl");
  EXPECT_EQ(display_vault_error(io), "저장 공간 오류");
  ASSERT_NE(vault_error_source(io), nullptr);
  EXPECT_EQ(vault_error_source(io)->type, VaultErrorSource::Type::Io);
  EXPECT_EQ(vault_error_source(io)->code, std::error_code(ENOSPC, std::generic_category()));
  EXPECT_EQ(format_vault_error_json(io).find("write vault.tmbl"), std::string::npos);
  const VaultError js = VaultError::serialization("unexpected end");
  ASSERT_NE(vault_error_source(js), nullptr);
  EXPECT_EQ(vault_error_source(js)->type, VaultErrorSource::Type::Json);
  EXPECT_EQ(vault_error_source(VaultError(VaultErrorKind::Crypto)), nullptr);
}

// Python reads every error string as an object of two members (three for the throttle), with
// the Korean text as raw UTF-8 rather than \u escapes.
TEST(VaultErrorJson, PythonReadsEveryErrorString) {
  std::string lines;
  for (const auto& row : kind_table()) {
    const std::string text = format_vault_error_json(make(row.kind));
    EXPECT_EQ(text.find("\\u"), std::string::npos);
    lines += text + "\n";
  }
  lines += format_vault_error_json(VaultError::invalid_input("따옴표 \" 포함")) + "\n";
  const auto r = tamberlyn::test::run_python(
      "import json,sys\n"
      "for line in sys.stdin.buffer.read().decode('utf-8').splitlines():\n"
      "    v=json.loads(line)\n"
      "    keys=list(v)\n"
      "    ok=keys==['code','message'] or (keys==['code','message','retry_after_seconds']\n"
      "        and v['code']=='unlock-throttled' and v['retry_after_seconds']==30)\n"
      "    print(('ok ' if ok else 'bad ')+v['message'])\n",
      lines);
  ASSERT_EQ(r.exit_code, 0);
  std::string expected;
  for (const auto& row : kind_table()) expected += "ok " + std::string(row.message) + "\n";
  expected += "ok 입력값이 유효하지 않습니다: 따옴표 \" 포함\n";
  EXPECT_EQ(r.out, expected);
}

}  // namespace
}  // namespace tamberlyn::vault
