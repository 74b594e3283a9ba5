// One bounded operation that an AI connection asks for inside a granted project folder (list,
// read, write, edit, run, result, stop), its canonical JSON form and its reader, and the two
// digests the relay keeps about project requests: the request fingerprint and the revision of a
// file's content.
//
// The writer is canonical: every member of the variant is written, in a fixed order, so equal
// actions give equal bytes and the fingerprint depends only on the values. The reader only
// looks at form; sizes, paths and revisions are the relay's to judge.
//
// Plain values and pure functions; thread-safe. The reader over a parsed JSON value is in
// project_action_json.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/bytes.h"
#include "common/uuid.h"

namespace tamberlyn::json {
class Writer;
}  // namespace tamberlyn::json

namespace tamberlyn::broker {

// One page of a folder's entries, after the entry name `after`.
struct ProjectListAction {
  std::string path;  // empty: the project folder itself
  std::optional<std::string> after;

  bool operator==(const ProjectListAction&) const = default;
};

// One page of a text file from byte `offset`, pinned to `revision` after the first page.
struct ProjectReadAction {
  std::string path;
  std::uint64_t offset = 0;
  std::optional<std::string> revision;

  bool operator==(const ProjectReadAction&) const = default;
};

// The whole new content of a file; `expected_revision` is required to replace one.
struct ProjectWriteAction {
  std::string path;
  std::optional<std::string> expected_revision;
  std::string content;

  bool operator==(const ProjectWriteAction&) const = default;
};

// One passage replaced in a file at a known revision.
struct ProjectEditAction {
  std::string path;
  std::string expected_revision;
  std::string old_text;
  std::string new_text;

  bool operator==(const ProjectEditAction&) const = default;
};

// A command started in the project folder (`cwd` relative to it; empty: the folder).
struct ProjectRunAction {
  std::string program;
  std::vector<std::string> args;
  std::string cwd;

  bool operator==(const ProjectRunAction&) const = default;
};

// The stored result of an earlier request.
struct ProjectResultAction {
  Uuid attempt_id;

  bool operator==(const ProjectResultAction&) const = default;
};

// Ends a running command, or only answers whether it would when `dry_run`.
struct ProjectStopAction {
  Uuid attempt_id;
  bool dry_run = false;

  bool operator==(const ProjectStopAction&) const = default;
};

enum class ProjectActionKind : std::uint8_t {
  List = 0,
  Read = 1,
  Write = 2,
  Edit = 3,
  Run = 4,
  Result = 5,
  Stop = 6,
};

// The words of the tag `action`, in index order.
inline constexpr std::string_view kProjectActionNames[] = {"list", "read",   "write", "edit",
                                                           "run",  "result", "stop"};

struct ProjectAction {
  std::variant<ProjectListAction, ProjectReadAction, ProjectWriteAction, ProjectEditAction,
               ProjectRunAction, ProjectResultAction, ProjectStopAction>
      value;

  ProjectActionKind kind() const noexcept { return static_cast<ProjectActionKind>(value.index()); }

  bool operator==(const ProjectAction&) const = default;
};

std::string_view project_action_name(ProjectActionKind kind) noexcept;

// {"action":word, then every member of the variant in declaration order}; optional texts as
// null. Texts must be well-formed UTF-8 (as every parsed action's are): the writer replaces
// invalid bytes, and two actions would then write the same text.
void write_project_action(json::Writer& out, const ProjectAction& action);

// SHA-256 of the compact array [project id as lower-case hyphenated text, the action as
// write_project_action gives it].
[[nodiscard]] Digest32 project_request_fingerprint(const Uuid& project_id,
                                                   const ProjectAction& action);

// A file's revision: the lower-case hexadecimal SHA-256 of its whole content, 64 characters.
[[nodiscard]] std::string file_revision(std::span<const std::uint8_t> content);
[[nodiscard]] std::string file_revision(std::string_view content);

}  // namespace tamberlyn::broker
