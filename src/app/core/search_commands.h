// The page's field search: search_fields starts or continues a search and answers one page of
// results, scanning for up to three short slices and letting other work take the vault mutex
// between them; cancel_search drops a search the page no longer needs.
#pragma once

#include "app/core/command.h"

namespace tamberlyn::commands {

CommandReply search_fields_command(CommandCall& call, SecretBytes query, bool include_values,
                                   std::optional<Uuid> cursor, std::uint64_t limit);
CommandReply cancel_search_command(CommandCall& call, const Uuid& cursor);

}  // namespace tamberlyn::commands
