// The reader of a project action from a parsed JSON value: the `operation` that a project
// command holds. An object tagged by its member `action` (a word or the variant's index number,
// in any position) or an array whose first element is the tag; the variant's members as
// declared, each at most once, nothing else.
//
// Includes the generic JSON value (nlohmann); include from .cpp files only. Pure functions.
#pragma once

#include "broker/project_action.h"
#include "common/json.h"
#include "common/json_members.h"

namespace tamberlyn::broker {

[[nodiscard]] json::ReadResult<ProjectAction> read_project_action(const json::Value& value);

}  // namespace tamberlyn::broker
