// The page's uploads of new images and audio or video files: Base64 text with a declared media
// type, turned into a checked field ready to store. The Base64 text is bounded before it is
// decoded; images go through the full content check, files through the signature of their
// declared type.
//
// Pure functions over the caller's values: no vault, no lock, no journal, no audit. The callers
// run them before they take the vault mutex, so a slow decode never holds the vault.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/time.h"
#include "records/messages.h"
#include "vault/model/records.h"

namespace tamberlyn::records {

// One Base64 group above the exact length of 25 MiB (34,952,536): what the page's encoder may
// send for the largest file.
inline constexpr std::size_t kMaxMediaBase64Bytes = 34'952'540;

// The kind names the page sends, exact.
inline constexpr std::string_view kMediaKindImage = "image";
inline constexpr std::string_view kMediaKindFile = "file";

// Text longer than kMaxMediaBase64Bytes is refused before any decoding; otherwise strict
// standard Base64 (canonical padding, zero trailing bits, no white space). The bytes land in
// storage that is wiped on release, also when the text is refused half-way.
[[nodiscard]] std::expected<SecretBytes, Refusal> decode_media_payload(std::string_view base64);

// By `kind`: "image" runs check_image_decodes first (its text unchanged), then the label, the
// eleven image types and 1 byte to 10 MiB; "file" checks the label, the eight audio and video
// types, 1 byte to 25 MiB and the type's signature. Any other kind is refused. The result is a
// new field of that kind holding the bytes inline: fresh handle and revision, slot 0, the label
// as given, no description, AI switches off, stamped now. The label and the bytes are taken over;
// on a refusal the bytes are wiped.
[[nodiscard]] std::expected<vault::SecretField, Refusal> validate_media_input(
    std::string_view kind, std::string label, std::string_view media_type, SecretBytes bytes,
    const WallClock& clock = system_wall_clock());

}  // namespace tamberlyn::records
