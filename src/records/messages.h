// The record layer's sentences: every text the record commands answer the page with, in the
// system's own Korean, so the catalogs have one place to read them from.
#pragma once

#include <array>
#include <string_view>

#include "common/refusal.h"
#include "image_check/messages.h"

namespace tamberlyn::records {

// AI switches (ai_switches.h).
inline constexpr Message kFieldNotFoundMessage{"정보를 찾을 수 없습니다"};
inline constexpr Message kRevisionChangedMessage{"정보가 변경되었습니다. 다시 확인하세요"};

// The .env import (env_import.h).
inline constexpr Message kEnvReadFailedText{"파일을 읽지 못했습니다"};
inline constexpr Message kEnvNotRegularText{"파일이 너무 크거나 일반 파일이 아닙니다(1MiB까지)"};
inline constexpr Message kEnvTooLargeText{"파일이 너무 큽니다(1MiB까지)"};
inline constexpr Message kEnvNotUtf8Text{"UTF-8 텍스트 파일이어야 합니다"};
inline constexpr Message kEnvNoVariablesMessage{"가져올 변수가 없습니다"};

// Folders (folders.h).
inline constexpr Message kFolderNameMessage{"폴더 이름을 확인하세요"};
inline constexpr Message kFolderLimitMessage{"폴더는 100개까지 만들 수 있습니다"};
inline constexpr Message kFolderPositionMessage{"폴더 위치가 유효하지 않습니다"};
inline constexpr Message kLastFolderMessage{"마지막 폴더는 지울 수 없습니다"};

// Grouping (grouping.h).
inline constexpr Message kGroupSourcesMessage{"합칠 데이터를 확인하세요"};
inline constexpr Message kSameGroupMessage{"같은 그룹입니다"};
inline constexpr Message kStandaloneNoMergeMessage{
    "그룹 없는 데이터에는 합칠 수 없습니다. 먼저 그룹으로 만드세요"};

// Image updates (image_update.h).
inline constexpr Message kImageNotFoundMessage{"이미지를 찾을 수 없습니다"};

// The page's inputs (inputs.h).
inline constexpr Message kImageBase64SizeMessage{"이미지 크기는 10MiB 이하여야 합니다."};
inline constexpr Message kImageBase64Message{"파일 내용을 읽지 못했습니다"};
inline constexpr Message kImageLabelMessage{"이미지 이름이 유효하지 않습니다"};

// Media uploads (media.h).
// Plain sentences, answered as they are.
inline constexpr Message kMediaBase64SizeMessage{"파일 크기는 25MiB 이하여야 합니다"};
inline constexpr Message kMediaBase64Message = kImageBase64Message;
inline constexpr Message kMediaKindMessage{"지원하지 않는 데이터 종류입니다"};
// Details of InvalidInput, answered as the vault error's JSON text.
inline constexpr Message kMediaImageTypeMessage = image_check::kImageUnsupportedMessage;
inline constexpr Message kMediaImageSizeMessage{"이미지 크기는 1바이트~10MiB여야 합니다"};
inline constexpr Message kMediaFileLabelMessage{"파일 이름이 유효하지 않습니다"};
inline constexpr Message kMediaFileTypeMessage{
    "지원하는 오디오·동영상 형식(MP3, WAV, OGG, M4A, FLAC, MP4, WebM, MOV)만 허용됩니다"};
inline constexpr Message kMediaFileSizeMessage{"파일 크기는 1바이트~25MiB여야 합니다"};
inline constexpr Message kMediaFileContentMessage{"파일 내용이 선택한 형식과 다릅니다"};

// Record commands (record_commands.h).
inline constexpr Message kRecordNotFoundMessage{"레코드를 찾을 수 없습니다"};
inline constexpr Message kUpdateInputSizeMessage{"정보 이름 또는 값 크기가 유효하지 않습니다"};
inline constexpr Message kUpdateHandleMessage{"정보 수정 입력이 유효하지 않습니다"};
inline constexpr Message kStandaloneSingleMessage{"그룹 없는 데이터는 하나의 값만 가집니다"};
inline constexpr Message kStandaloneNoAddMessage{
    "그룹 없는 데이터에는 데이터를 넣을 수 없습니다. 먼저 그룹으로 만드세요"};
inline constexpr Message kNotMediaFieldMessage{"이미지 정보가 아닙니다"};

// Record icons (record_icon.h).
inline constexpr Message kIconSizeMessage{"아이콘 이미지는 512KiB 이하여야 합니다"};
inline constexpr Message kIconBase64Message{"이미지 내용을 읽지 못했습니다"};

// Reveal (reveal.h).
inline constexpr Message kFieldNotFoundDetail = kFieldNotFoundMessage;
inline constexpr Message kRevealImageAsTextDetail{"이미지는 reveal할 수 없습니다"};
inline constexpr Message kNotTextDetail{"텍스트 정보가 아닙니다"};
inline constexpr Message kNotImageDetail = kNotMediaFieldMessage;
inline constexpr Message kNotSharedImageDetail{"비밀 아님으로 표시한 이미지가 아닙니다"};

// Record and field rules (rules.h).
inline constexpr Message kRecordLabelMessage{"레코드 이름을 확인하세요"};
inline constexpr Message kFolderNotFoundMessage{"폴더를 찾을 수 없습니다"};
inline constexpr Message kFieldCountMessage{"정보 개수를 확인하세요"};
inline constexpr Message kMediaCountMessage{"레코드별 이미지 상한을 초과했습니다"};
inline constexpr Message kDuplicateFieldMessage{"중복된 정보가 있습니다"};

// Field search (search_engine.h).
inline constexpr Message kSearchRangeMessage{"검색 요청 범위가 유효하지 않습니다"};
inline constexpr Message kSearchChangedMessage{"검색이 변경되었습니다. 다시 입력해 주세요"};

// The compact forms of the synonym groups: words that the field search matches, not
// messages (search_engine.cpp).
inline constexpr std::array<std::array<std::string_view, 3>, 2> kSynonymGroups = {{
    {"사업자번호", "사업자등록번호", ""},
    {"apikey", "api키", "인증키"},
}};

}  // namespace tamberlyn::records
