#include "relay/tool/project_runs.h"

#include <algorithm>
#include <utility>

namespace tamberlyn::relay::tool {

std::size_t remove_project_grants(std::vector<ProjectGrant>& grants,
                                  const std::optional<Uuid>& project_id,
                                  const std::optional<Uuid>& connection_id) {
  const auto removed = std::erase_if(grants, [&](const ProjectGrant& grant) {
    return (!project_id || grant.id == *project_id) &&
           (!connection_id || grant.connection_id == *connection_id);
  });
  return removed;
}

std::size_t stop_runs_of_removed_projects(std::map<Uuid, ProjectRequestRecord>& history,
                                          const std::vector<ProjectGrant>& grants) {
  std::vector<RunningTool> runs;
  std::size_t removed = 0;
  for (auto it = history.begin(); it != history.end();) {
    const bool granted = std::any_of(grants.begin(), grants.end(), [&](const ProjectGrant& g) {
      return g.id == it->second.project_id;
    });
    if (granted) {
      ++it;
      continue;
    }
    if (it->second.running_tool) runs.push_back(std::move(*it->second.running_tool));
    it = history.erase(it);
    ++removed;
  }
  // All at once, so that several commands share one set of waits.
  if (!runs.empty()) (void)terminate_tool_runs(std::move(runs), RunStop::Stopped);
  return removed;
}

void wipe_value_buffers(std::vector<SecretBytes>& buffers) noexcept {
  for (auto& buffer : buffers) buffer.clear();
  std::vector<SecretBytes>().swap(buffers);
}

}  // namespace tamberlyn::relay::tool
