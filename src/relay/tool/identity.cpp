#include "relay/tool/identity.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "ai/request_validation.h"
#include "common/crypto.h"
#include "common/unicode.h"

namespace tamberlyn::relay::tool {
namespace {

struct Components {
  bool rooted = false;
  std::vector<std::string_view> parts;
};

Components components(std::string_view path) {
  Components out;
  out.rooted = !path.empty() && path.front() == '/';
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") out.parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// The path as text: lossy UTF-8, without a Windows verbatim prefix.
std::string path_text(std::string_view path) {
  std::string text = unicode::decode_utf8_lossy(as_bytes(path));
  constexpr std::string_view kVerbatim = "\\\\?\\";
  if (text.starts_with(kVerbatim)) text.erase(0, kVerbatim.size());
  return text;
}

std::optional<FileTime> modified_time(const struct ::stat& st) {
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                  static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

struct Measured {
  std::string sha256;
  bool interpreted = false;
};

// Hashes the open file to its end in 64 KiB reads. A file that grows past the size limit while
// it is read is refused rather than read for ever.
std::expected<Measured, Refusal> hash_descriptor(int fd) {
  crypto::Sha256 hasher;
  std::array<std::uint8_t, kIdentityReadBytes> buffer;
  std::uint64_t total = 0;
  std::array<std::uint8_t, 2> head{};
  std::size_t head_len = 0;
  std::expected<Measured, Refusal> out = Measured{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out = std::unexpected(kCouldNotReadExecutable);
      break;
    }
    if (n == 0) break;
    const auto got = static_cast<std::size_t>(n);
    total += got;
    if (total > kMaxExecutableBytes) {
      out = std::unexpected(kExecutableTooLarge);
      break;
    }
    for (std::size_t i = 0; head_len < head.size() && i < got; ++i) head[head_len++] = buffer[i];
    hasher.update(std::span<const std::uint8_t>(buffer.data(), got));
  }
  secure_wipe(buffer.data(), buffer.size());
  if (!out) return out;  // the hasher's state is wiped when it goes
  const Digest32 digest = hasher.finish();
  out->sha256 = crypto::hex_lower(digest);
  out->interpreted = head_len == 2 && head[0] == '#' && head[1] == '!';
  return out;
}

struct Metadata {
  std::uint64_t size = 0;
  std::optional<FileTime> modified;
};

std::expected<Metadata, Refusal> read_metadata(const std::string& path) {
  auto st = fs::stat_path(path, fs::Follow::Yes);
  if (!st) return std::unexpected(kCouldNotReadExecutable);
  const auto size = static_cast<std::uint64_t>(st->st_size);
  if (size > kMaxExecutableBytes) return std::unexpected(kExecutableTooLarge);
  return Metadata{size, modified_time(*st)};
}

// Opens for reading without blocking on a FIFO or a device put in the file's place, and
// keeps only a regular file.
std::expected<fs::UniqueFd, Refusal> open_regular(const std::string& path) {
  auto fd = fs::open_regular_read(path, fs::Follow::Yes);
  if (!fd) return std::unexpected(kCouldNotReadExecutable);
  return std::move(*fd);
}

enum class MeasuredFd : bool { Close, Keep };

std::expected<OpenedExecutable, Refusal> measure(const std::string& path, IdentityRead read,
                                                 ExecutableIdentityCache& cache,
                                                 MeasuredFd descriptor) {
  auto meta = read_metadata(path);
  if (!meta) return std::unexpected(meta.error());
  OpenedExecutable out;
  out.path = path_text(path);
  out.identity.path = out.path;
  if (read == IdentityRead::Cached) {
    if (auto digest = cache.find(path, meta->size, meta->modified)) {
      out.identity.sha256 = std::move(*digest);
      return out;
    }
  }
  auto fd = open_regular(path);
  if (!fd) return std::unexpected(fd.error());
  auto measured = hash_descriptor(fd->get());
  if (!measured) return std::unexpected(measured.error());
  cache.store(IdentityCacheEntry{path, meta->modified, meta->size, measured->sha256});
  out.identity.sha256 = std::move(measured->sha256);
  out.interpreted = measured->interpreted;
  if (descriptor == MeasuredFd::Keep) out.fd = std::move(*fd);
  return out;
}

// realpath(3): every link, "." and ".." resolved by the system.
std::optional<std::string> canonical_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  ::free(resolved);
  return out;
}

enum class Kind { Regular, Directory };

// Non-empty, absolute, canonicalised, and of the kind asked for (links followed).
std::optional<std::string> canonical_of_kind(const std::string& path, Kind kind) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  auto canonical = canonical_path(path);
  if (!canonical) return std::nullopt;
  struct ::stat st {};
  if (::stat(canonical->c_str(), &st) != 0) return std::nullopt;
  const bool ok = kind == Kind::Regular ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
  if (!ok) return std::nullopt;
  return canonical;
}

// A WSL path: canonicalised and UTF-8 first, then the native checks on the canonical text.
std::optional<std::string> canonical_wsl(const std::string& path, Kind kind) {
  auto canonical = canonical_path(path);
  if (!canonical || !unicode::is_valid_utf8(*canonical)) return std::nullopt;
  return canonical_of_kind(*canonical, kind);
}

struct ResolvedPaths {
  std::string program;  // canonical, as the system gives it
  std::string cwd;
  vault::ToolSpec spec;  // everything but script_hash
};

std::expected<ResolvedPaths, Refusal> resolve_paths(const broker::ToolRequest& request) {
  vault::ToolSpec spec;
  spec.program = request.program;
  spec.distro = request.distro;
  spec.cwd = request.cwd;
  spec.env_name = request.env_name;
  spec.bindings = request.bindings;
  spec.carrier = request.carrier;
  spec.hosts = request.hosts;
  if (auto refused = ai::validate_tool_spec(spec, request.args)) {
    return std::unexpected(Refusal::verbatim(std::string(*refused)));
  }
  std::optional<std::string> program, cwd;
  if (!request.distro) {
    program = canonical_of_kind(request.program, Kind::Regular);
    if (!program) return std::unexpected(kExecutableNotFound);
    cwd = canonical_of_kind(request.cwd, Kind::Directory);
    if (!cwd) return std::unexpected(kWorkingDirectoryNotFound);
  } else {
    program = canonical_wsl(request.program, Kind::Regular);
    if (!program) return std::unexpected(kExecutableNotFoundInWsl);
    cwd = canonical_wsl(request.cwd, Kind::Directory);
    if (!cwd) return std::unexpected(kWorkingDirectoryNotFoundInWsl);
  }
  spec.program = path_text(*program);
  spec.cwd = path_text(*cwd);
  return ResolvedPaths{std::move(*program), std::move(*cwd), std::move(spec)};
}

}  // namespace

bool same_path(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const Components ca = components(a), cb = components(b);
  return ca.rooted == cb.rooted && ca.parts == cb.parts;
}

bool path_within(std::string_view path, std::string_view root) {
  const Components cp = components(path), cr = components(root);
  if (cp.rooted != cr.rooted || cr.parts.size() > cp.parts.size()) return false;
  return std::equal(cr.parts.begin(), cr.parts.end(), cp.parts.begin());
}

std::optional<std::string> ExecutableIdentityCache::find(std::string_view path, std::uint64_t size,
                                                         const std::optional<FileTime>& modified) {
  auto guard = entries_.lock();
  if (!guard) return std::nullopt;
  for (const IdentityCacheEntry& entry : **guard) {
    if (entry.size == size && entry.modified == modified && same_path(entry.path, path)) {
      return entry.sha256;
    }
  }
  return std::nullopt;
}

void ExecutableIdentityCache::store(IdentityCacheEntry entry) {
  auto guard = entries_.lock();
  if (!guard) return;
  std::vector<IdentityCacheEntry>& entries = **guard;
  std::erase_if(entries,
                [&](const IdentityCacheEntry& e) { return same_path(e.path, entry.path); });
  if (entries.size() >= kIdentityCacheEntries) entries.erase(entries.begin());
  entries.push_back(std::move(entry));
}

void ExecutableIdentityCache::evict(std::string_view path) {
  auto guard = entries_.lock();
  if (!guard) return;
  std::erase_if(**guard, [&](const IdentityCacheEntry& e) { return path_within(e.path, path); });
}

std::vector<IdentityCacheEntry> ExecutableIdentityCache::entries() {
  auto guard = entries_.lock();
  if (!guard) return {};
  return **guard;
}

void ExecutableIdentityCache::poison_for_test() {
  try {
    auto guard = entries_.lock();
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
}

ExecutableIdentityCache& executable_identity_cache() {
  static ExecutableIdentityCache cache;
  return cache;
}

std::expected<vault::ScriptHash, Refusal> read_executable_identity(const std::string& path,
                                                                   IdentityRead read,
                                                                   ExecutableIdentityCache& cache) {
  auto measured = measure(path, read, cache, MeasuredFd::Close);
  if (!measured) return std::unexpected(measured.error());
  return std::move(measured->identity);
}

std::expected<OpenedExecutable, Refusal> open_executable_identity(const std::string& path,
                                                                  ExecutableIdentityCache& cache) {
  return measure(path, IdentityRead::Fresh, cache, MeasuredFd::Keep);
}

void evict_executable_identity(std::string_view path, ExecutableIdentityCache& cache) {
  cache.evict(path);
}

std::expected<vault::ToolSpec, Refusal> resolve_program_and_cwd(const broker::ToolRequest& request,
                                                                IdentityRead read,
                                                                ExecutableIdentityCache& cache) {
  auto paths = resolve_paths(request);
  if (!paths) return std::unexpected(paths.error());
  auto identity = read_executable_identity(paths->program, read, cache);
  if (!identity) return std::unexpected(identity.error());
  paths->spec.script_hash = std::move(*identity);
  return std::move(paths->spec);
}

std::expected<ResolvedRun, Refusal> resolve_run_program(const broker::ToolRequest& request,
                                                        ExecutableIdentityCache& cache) {
  auto paths = resolve_paths(request);
  if (!paths) return std::unexpected(paths.error());
  ResolvedRun out;
  if (request.distro) {
    auto identity = read_executable_identity(paths->program, IdentityRead::Fresh, cache);
    if (!identity) return std::unexpected(identity.error());
    paths->spec.script_hash = std::move(*identity);
  } else {
    auto opened = open_executable_identity(paths->program, cache);
    if (!opened) return std::unexpected(opened.error());
    paths->spec.script_hash = opened->identity;
    out.executable = std::move(*opened);
  }
  out.spec = std::move(paths->spec);
  return out;
}

}  // namespace tamberlyn::relay::tool
