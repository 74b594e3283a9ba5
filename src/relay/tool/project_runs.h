// The project state the relay keeps for granted project folders: the grants (at most 16 over all
// connections) and the history of project requests with the command a run action started; and
// the two steps that revoking grants takes under the project state's lock: removing the grants
// that match, then stopping the runs of projects that lost their grant.
//
// Not thread-safe itself: the relay's context keeps it behind its own mutex, taken after the
// vault mutex when both are held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/json.h"
#include "common/uuid.h"
#include "relay/tool/running_tool.h"

namespace tamberlyn::relay::tool {

inline constexpr std::size_t kMaxProjectGrants = 16;
inline constexpr std::size_t kMaxProjectRequests = 1'024;

// One granted folder.
struct ProjectGrant {
  Uuid id;             // random version 4, made with the grant
  std::string name;    // the folder's last path component, at most 200 bytes
  std::string root;    // canonical absolute path
  Uuid connection_id;  // the AI connection it belongs to
  bool write = false;  // file changes allowed
  bool run = false;    // running programs allowed
  std::uint64_t lock_epoch = 0;  // a grant of another epoch is stale

  bool operator==(const ProjectGrant&) const = default;
};

// One remembered project request: the answer a repeat receives and, for a run action, the
// command while it is not collected.
struct ProjectRequestRecord {
  std::optional<RunningTool> running_tool;
  json::Value result;
  Uuid project_id;  // the grant it was made under
  Digest32 fingerprint{};
};

struct ProjectState {
  std::vector<ProjectGrant> grants;  // in the order they were made
  std::map<Uuid, ProjectRequestRecord> history;  // by request id
};

// Removes every grant that matches both filters (an absent filter matches all), keeping the
// order of the rest. Returns how many were removed.
std::size_t remove_project_grants(std::vector<ProjectGrant>& grants,
                                  const std::optional<Uuid>& project_id,
                                  const std::optional<Uuid>& connection_id);

// Removes every record whose project has no grant left; a removed record's command is
// terminated (not timed out) and its result discarded. Returns how many records were removed.
std::size_t stop_runs_of_removed_projects(std::map<Uuid, ProjectRequestRecord>& history,
                                          const std::vector<ProjectGrant>& grants);

// Zeroes each buffer over its whole capacity and frees it; the list is left empty.
void wipe_value_buffers(std::vector<SecretBytes>& buffers) noexcept;

}  // namespace tamberlyn::relay::tool
