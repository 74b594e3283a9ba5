// Pairing's sentences: the fixed texts with which pairing reports its failures to the user, in
// the system's own Korean, so the catalogs have one place to read them from. The page shows them
// as they are (it translates them), so every step that fails in the same way uses the same one.
#pragma once

#include <string_view>

#include "common/refusal.h"
#include "vault/model/messages.h"

namespace tamberlyn::pair {

// Adopting a received vault (adoption.h).
// The detail of the InvalidInput that adoption answers when this device has a vault.
inline constexpr std::string_view kVaultAlreadyHereText = "이 기기에는 이미 금고가 있습니다";

// The host side (host.h).
// The texts the host's checks answer, shared with the flows.
inline constexpr std::string_view kVaultCheckFailedText = vault::kVaultCheckFailedMessage;
inline constexpr std::string_view kOfferVaultLockedText = "금고가 잠겨 불러오기를 멈췄습니다";
inline constexpr std::string_view kCommitVaultText = "금고를 잠글 수 없습니다";
inline constexpr std::string_view kCommitChangedText =
    "금고 또는 계정이 바뀌어 불러오기를 멈췄습니다";
inline constexpr std::string_view kPairPendingStoreText = "불러오기 상태를 저장하지 못했습니다";

// The merge (merge.h).
// What the pairing screen says when a merged document breaks a rule of the vault document (it
// would not open again, so it is not saved); one text per kind of rule.
inline constexpr Message kMergeTooManyFieldsText{
    "한 레코드의 정보가 120개를 넘게 되어 금고를 합치지 못했습니다"};
inline constexpr Message kMergeFolderOrRecordText{
    "폴더나 레코드가 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다"};
inline constexpr Message kMergeFieldText{
    "정보 이름이나 값이 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다"};
inline constexpr Message kMergeDuplicateFieldText{
    "같은 정보가 두 곳에 들어가게 되어 금고를 합치지 못했습니다"};
inline constexpr Message kMergeSlotText{"관리 번호가 겹치는 정보가 생겨 금고를 합치지 못했습니다"};

// The offer (offer.h).
inline constexpr std::string_view kNoVaultText = "금고가 없습니다";
inline constexpr std::string_view kSnapshotSizeText = "금고 크기를 확인하지 못했습니다";
inline constexpr std::string_view kCodeExpiredText =
    "코드가 만료되었습니다. 다시 시도를 눌러 새 코드를 만드세요.";
inline constexpr std::string_view kSnapshotTooLargeText =
    "금고가 한 번에 보낼 수 있는 크기를 넘었습니다";
inline constexpr std::string_view kSnapshotReadText = "보낼 금고를 읽지 못했습니다";
inline constexpr std::string_view kPairStartFailedText = "불러오기를 시작하지 못했습니다";
// What the offering device says when the receiving device tells it why it took nothing.
inline constexpr std::string_view kPeerPasswordMismatchText =
    "상대 기기에서 적은 마스터 비밀번호가 이 금고의 것과 맞지 않습니다";
inline constexpr std::string_view kPeerCancelledText = "상대 기기에서 불러오기를 취소했습니다";
inline constexpr std::string_view kPeerImportFailedText = "상대 기기가 금고를 들여오지 못했습니다";

// The receiving side (receive.h).
inline constexpr std::string_view kReceiveTooLargeText = "받을 수 있는 크기를 넘는 금고입니다";
inline constexpr std::string_view kReceiveStoreText = "받을 금고를 저장하지 못했습니다";
inline constexpr std::string_view kChunkSizeText = "보낸 크기와 받은 크기가 다릅니다";
// The master password typed with the code does not open the received vault.
inline constexpr std::string_view kPasswordMismatchText =
    "마스터 비밀번호가 맞지 않습니다. 보내는 기기에서 새 코드를 받아 그 금고의 마스터 비밀번호와 "
    "함께 다시 적으세요.";
// The offering device ended the transfer before this device took the vault.
inline constexpr std::string_view kOfferClosedText =
    "상대 기기에서 내보내기를 멈췄습니다. 이 기기는 금고를 받지 않았습니다.";
// No offer of the typed number answered in time: most often a mistyped code.
inline constexpr std::string_view kOfferNotFoundText =
    "이 코드로 내보내는 기기를 찾지 못했습니다. 먼저 코드의 숫자와 글자가 상대 기기에 보이는 것과 "
    "같은지 확인하세요. 코드가 맞다면 두 기기를 같은 Wi-Fi에 연결하고, 게스트 Wi-Fi·VPN 대신 일반 "
    "Wi-Fi를 쓰고, 방화벽의 로컬 네트워크 접근을 허용하세요.";

// The received snapshot (received_snapshot.h).
// What every refusal is reported as.
inline constexpr std::string_view kReceivedUnreadableText = "받은 금고를 읽지 못했습니다";

// Discovery, connection set-up and the frame layer (texts.h).
// Every socket and responder failure of discovery and connection set-up; the system's own
// error is dropped.
inline constexpr std::string_view kPairNetworkText =
    "같은 Wi-Fi의 기기를 찾지 못했습니다. 두 기기에서 Tamberlyn를 열고 같은 Wi-Fi에 연결하세요. "
    "게스트 Wi-Fi·VPN 대신 일반 Wi-Fi를 사용하고 방화벽의 로컬 네트워크 접근을 허용하세요.";
inline constexpr std::string_view kCancelledText = "불러오기를 취소했습니다";
inline constexpr std::string_view kCodeFailedText = "코드를 만들지 못했습니다";
inline constexpr std::string_view kCheckCodeText = "불러오기 코드를 확인하세요";
inline constexpr std::string_view kCodeMismatchText = "불러오기 코드가 맞지 않습니다";
inline constexpr std::string_view kSlotPoisonedText = "불러오기 상태를 확인하지 못했습니다";
// The frame layer and the message codecs.
inline constexpr std::string_view kSendSizeText = "보낼 수 있는 크기가 아닙니다";
inline constexpr std::string_view kReceiveSizeText = "받을 수 있는 크기를 넘었습니다";
inline constexpr std::string_view kChannelClosedText = "불러오기 통로가 닫혔습니다";
inline constexpr std::string_view kPeerSilentText = "상대 기기가 응답하지 않습니다";
inline constexpr std::string_view kPeerClosedText = "상대 기기가 연결을 닫았습니다";
inline constexpr std::string_view kChannelBrokenText = "불러오기 통로가 끊겼습니다";
inline constexpr std::string_view kMessageUnreadableText = "불러오기 내용을 읽지 못했습니다";
inline constexpr std::string_view kMessageUnwritableText = "불러오기 내용을 만들지 못했습니다";

}  // namespace tamberlyn::pair
