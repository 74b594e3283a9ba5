#include "records/record_icon.h"

#include <optional>
#include <utility>

#include "common/base64.h"
#include "common/result.h"
#include "image_check/check.h"
#include "records/record_commands.h"
#include "records/staged_save.h"
#include "vault/manager/manager.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::records {

using vault::AuditAction;
using vault::AuditActorKind;
using vault::VaultDocument;
using vault::VaultError;
using vault::VaultManager;
using vault::VaultRecord;

namespace {

std::expected<void, VaultError> apply_record_icon(VaultDocument& document, PreparedIcon& icon,
                                                  const std::string& target,
                                                  const WallClock& clock) {
  if (icon.bytes.size() > kMaxIconBytes) {
    return std::unexpected(VaultError::invalid_input(kIconSizeMessage));
  }
  const std::size_t index = TMBL_TRY(find_record_index(document.records, icon.record_id));
  VaultRecord& record = document.records[index];
  vault::RecordIcon stored;
  stored.media_type = icon.media_type;
  stored.bytes.assign(icon.bytes.span().begin(), icon.bytes.span().end());
  record.icon = std::move(stored);
  record.updated_at_ms = clock.now_ms();
  return vault::append_audit_event(document, AuditActorKind::User, AuditAction::Update, target,
                                   kIconAuditResult, clock);
}

}  // namespace

std::expected<PreparedIcon, Refusal> prepare_record_icon(const Uuid& record_id,
                                                         std::string_view media_type,
                                                         std::string_view base64) {
  if (base64.size() > kMaxIconBase64Bytes) return std::unexpected(kIconSizeMessage);
  std::optional<SecretBytes> decoded = base64_decode_secret(base64, Base64Variant::Standard);
  if (!decoded) return std::unexpected(kIconBase64Message);
  {
    // Only the verdict counts; the pixels wipe themselves here.
    std::expected<image_check::DecodedImage, Refusal> checked =
        image_check::check_image_decodes(decoded->span(), media_type);
    if (!checked) return std::unexpected(std::move(checked).error());
  }
  PreparedIcon icon;
  icon.record_id = record_id;
  icon.media_type = std::string(media_type);
  icon.bytes = std::move(*decoded);
  return icon;
}

std::expected<void, VaultError> set_record_icon(VaultManager& manager, PreparedIcon icon) {
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  const std::string target = icon.record_id.to_string();
  vault::VaultSession working = TMBL_TRY(vault::begin_staged_change(manager));
  vault::VaultSessionRelease release(working);
  if (auto applied = apply_record_icon(working.document, icon, target, *manager.wall_clock);
      !applied) {
    vault::release_vault_session(working);
    return std::unexpected(audit_refusal(manager, target, std::move(applied).error()));
  }
  return save_checked(manager, std::move(working));
}

}  // namespace tamberlyn::records
