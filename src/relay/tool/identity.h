// Executable identity: the canonical path of a run's program and the SHA-256 of its bytes, the
// identity a run grant covers. Approval-time identities come from a small process-wide cache
// keyed by path, size and modification time; run-time identities read the file again, and
// hash the very descriptor that will be executed, so that the file cannot be swapped between
// the check and the start.
//
// Thread-safe. The cache's mutex is held only for one lookup, update or eviction, never while a
// file is read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/request.h"
#include "common/fs.h"
#include "common/poison_mutex.h"
#include "common/refusal.h"
#include "vault/model/scopes.h"

namespace tamberlyn::relay::tool {

inline constexpr std::uint64_t kMaxExecutableBytes = 268'435'456;  // 256 MiB, accepted
inline constexpr std::size_t kIdentityReadBytes = 65'536;
inline constexpr std::size_t kIdentityCacheEntries = 64;

inline constexpr Message kExecutableNotFound{"The executable was not found"};
inline constexpr Message kWorkingDirectoryNotFound{"The working directory was not found"};
inline constexpr Message kExecutableNotFoundInWsl{"The executable was not found in WSL"};
inline constexpr Message kWorkingDirectoryNotFoundInWsl{
    "The working directory was not found in WSL"};
inline constexpr Message kCouldNotReadExecutable{"Could not read the executable"};
inline constexpr Message kExecutableTooLarge{"The executable is too large"};

// Two paths are equal when their components are: "/a//b" and "/a/./b" equal "/a/b".
[[nodiscard]] bool same_path(std::string_view a, std::string_view b);
// `path` equals `root` or lies under it, component by component ("/opt/toolbox" is not under
// "/opt/tool").
[[nodiscard]] bool path_within(std::string_view path, std::string_view root);

struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

struct IdentityCacheEntry {
  std::string path;  // the canonical path that was hashed
  std::optional<FileTime> modified;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

// At most 64 entries, oldest first. A poisoned mutex finds nothing, accepts nothing and evicts
// nothing.
class ExecutableIdentityCache {
 public:
  // The digest of the first entry with this path, size and modification time (both absent
  // counts as equal). A hit does not move the entry.
  [[nodiscard]] std::optional<std::string> find(std::string_view path, std::uint64_t size,
                                                const std::optional<FileTime>& modified);
  // Removes the path's entries and, when 64 or more remain, the oldest one; appends the entry.
  void store(IdentityCacheEntry entry);
  // Removes every entry whose path equals `path` or lies under it.
  void evict(std::string_view path);
  // A copy of the entries, oldest first (empty when poisoned).
  [[nodiscard]] std::vector<IdentityCacheEntry> entries();

  // Test hook: what a holder that unwound leaves behind.
  void poison_for_test();

 private:
  PoisonMutex<std::vector<IdentityCacheEntry>> entries_;
};

// The one cache of the process.
ExecutableIdentityCache& executable_identity_cache();

// Whether an identity may come from the cache (approval time) or must be read again (the
// check just before an approved run starts).
enum class IdentityRead { Cached, Fresh };

// The identity of the file at `path` (followed if a link): its metadata, the size limit, the
// cache (Cached only), then the file read to its end in 64 KiB reads and hashed; a fresh
// digest is stored in the cache. `path` of the result is `path` as text.
[[nodiscard]] std::expected<vault::ScriptHash, Refusal> read_executable_identity(
    const std::string& path, IdentityRead read,
    ExecutableIdentityCache& cache = executable_identity_cache());

// An executable opened and hashed for one run: the descriptor (close-on-exec) is what the run
// will execute. `interpreted` is true for a file that starts with "#!": its interpreter opens
// the file again through the descriptor, which must then stay open across the exec.
struct OpenedExecutable {
  fs::UniqueFd fd;
  std::string path;  // the canonical path as text, the program's argv[0]
  vault::ScriptHash identity;
  bool interpreted = false;
};

// read_executable_identity with IdentityRead::Fresh, keeping the descriptor it hashed.
[[nodiscard]] std::expected<OpenedExecutable, Refusal> open_executable_identity(
    const std::string& path, ExecutableIdentityCache& cache = executable_identity_cache());

// Removes from the cache every entry at or under `path`.
void evict_executable_identity(std::string_view path,
                               ExecutableIdentityCache& cache = executable_identity_cache());

// The run request's program and working directory resolved to canonical absolute paths, with
// the program's identity: `validate_tool_spec` first (its message unchanged), then the paths
// (the messages above; a WSL run's paths are checked on the local file system), then the
// identity. `publisher` is absent; the names, bindings, carrier and hosts are copied.
[[nodiscard]] std::expected<vault::ToolSpec, Refusal> resolve_program_and_cwd(
    const broker::ToolRequest& request, IdentityRead read,
    ExecutableIdentityCache& cache = executable_identity_cache());

// The same for the start of an approved run: the identity is read fresh from the descriptor
// that the run will execute. A WSL run has no local descriptor to execute (its program runs
// inside the distribution): `executable` is then absent.
struct ResolvedRun {
  vault::ToolSpec spec;
  std::optional<OpenedExecutable> executable;
};
[[nodiscard]] std::expected<ResolvedRun, Refusal> resolve_run_program(
    const broker::ToolRequest& request,
    ExecutableIdentityCache& cache = executable_identity_cache());

}  // namespace tamberlyn::relay::tool
