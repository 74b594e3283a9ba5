// The image check's sentences: every text the content check answers with, in the system's own
// Korean, so the catalogs have one place to read them from.
#pragma once

#include <string_view>

#include "common/refusal.h"

namespace tamberlyn::image_check {

// The check (check.h).
// The refusals of check_image_decodes, in the order of its checks.
inline constexpr Message kImageFileSizeMessage{"이미지 파일은 1바이트~10MiB여야 합니다"};
inline constexpr Message kImageUnknownFormatMessage{"이미지 형식을 판별하지 못했습니다"};
inline constexpr Message kImageUnsupportedMessage{"지원하지 않는 이미지 형식입니다"};
inline constexpr Message kImageTypeMismatchMessage{"파일 내용과 선언된 이미지 형식이 다릅니다"};
inline constexpr Message kImageHeaderMessage{"이미지 크기 헤더가 유효하지 않습니다"};
inline constexpr Message kImageSizeOverflowMessage{"이미지 크기 계산이 범위를 벗어났습니다"};
inline constexpr Message kImageDimensionsMessage{"이미지 크기가 허용 범위를 벗어났습니다"};
inline constexpr Message kImageDecodeMessage{
    "이미지 디코딩이 보안 상한 내에서 완료되지 않았습니다"};
inline constexpr Message kImageDecodedSizeMessage{"이미지 헤더와 디코딩 크기가 다릅니다"};
inline constexpr Message kImageRgbaMessage{"디코딩된 이미지가 메모리 상한을 초과했습니다"};

}  // namespace tamberlyn::image_check
