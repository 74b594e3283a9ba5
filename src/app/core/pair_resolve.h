// pair_resolve: the user's choices for the conflicts that a received merge left open, applied by
// merging the kept received vault again. Runs in the command frame; the pending resolution and
// the transfer slot are read first, each alone, and the pending resolution is taken again under
// the vault mutex for the merge and its save.
#pragma once

#include <span>
#include <string_view>

#include "app/core/command.h"
#include "app/core/messages.h"
#include "common/bytes.h"
#include "common/json.h"
#include "common/uuid.h"
#include "pair/merge_types.h"

namespace tamberlyn::commands {

// The page's choices, [[conflict id, choice text], ...]: true exactly for the text "there"; a
// later pair for an id replaces an earlier one. None when `choices` is not such a list.
[[nodiscard]] std::optional<pair::MergeChoices> read_merge_choices(const json::Value& choices);

// The command with its arguments read; the password is wiped by its owner.
[[nodiscard]] CommandReply pair_resolve(const AppHandle& app, AppState& state,
                                        const Uuid& transfer_id, const pair::MergeChoices& choices,
                                        std::span<const std::uint8_t> password);

CommandReply pair_resolve_command(CommandCall& call, const Uuid& transfer_id,
                                  const json::Value& choices_json, SecretBytes password);

}  // namespace tamberlyn::commands
