// A record's own small picture, shown beside its label: `set_record_icon_from_bytes` checks the
// picture the page prepared (a 128 x 128 PNG of the centred square) and stores it in the record,
// replacing any icon before.
//
// Two halves around the command frame: the Base64 bound, the decoding and the content check
// before it (plain text answers, no lock, no journal, no audit); the size bound, the lookup and
// the store inside it, where a refusal is audited (user / denied / the record id / "failed").
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/uuid.h"
#include "records/document_edits.h"
#include "records/messages.h"
#include "vault/model/error.h"
#include "vault/model/records.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::records {

// 4 * ceil(512 KiB / 3): the Base64 text of the largest icon.
inline constexpr std::size_t kMaxIconBase64Bytes = 699'056;
inline constexpr std::size_t kMaxIconBytes = 524'288;  // 512 KiB

// The audit result of a stored icon.
inline constexpr std::string_view kIconAuditResult = "icon";

// A checked picture on its way into the record. The bytes are wiped on release.
struct PreparedIcon {
  Uuid record_id;
  std::string media_type;  // the declared type, which the content check found equal to the real one
  SecretBytes bytes;
};

// Before the frame: the Base64 length ("아이콘 이미지는 512KiB 이하여야 합니다"), the strict
// decoding ("이미지 내용을 읽지 못했습니다"), then check_image_decodes against the declared type
// (its text unchanged).
[[nodiscard]] std::expected<PreparedIcon, Refusal> prepare_record_icon(const Uuid& record_id,
                                                                       std::string_view media_type,
                                                                       std::string_view base64);

// Inside the frame, after its access check: require_unlocked_vault, then on a staged copy the
// size bound (InvalidInput, the same sentence), the record lookup, the icon replaced whole and
// the record stamped now, the audit entry user / update / the record id / "icon", and the
// checked save.
[[nodiscard]] std::expected<void, vault::VaultError> set_record_icon(vault::VaultManager& manager,
                                                                     PreparedIcon icon);

}  // namespace tamberlyn::records
