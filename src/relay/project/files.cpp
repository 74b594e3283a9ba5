#include "relay/project/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include "common/crypto.h"
#include "common/sandbox.h"
#include "common/unicode.h"
#include "common/uuid.h"
#include "relay/project/state.h"

namespace tamberlyn::relay::project {

namespace {

// Windows device names refuse a file whatever its extension; refused here too so a project
// moved between systems keeps working.
bool is_device_name(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

std::optional<Refusal> check_component(std::string_view name) {
  if (!unicode::is_valid_utf8(name)) return kUtf8NamesRefusal;
  if (is_secret_file_name(name) || name.ends_with('.') || name.ends_with(' ') ||
      has_control_character(name) || name.find_first_of("*?<>|\"") != std::string_view::npos ||
      is_device_name(name)) {
    return kPrivateNameRefusal;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> canonical_of(const std::filesystem::path& path, int& err) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (ec) {
    err = ec.value();
    return std::nullopt;
  }
  return canonical;
}

// The names of `path` below `root`, when it lies under it.
std::optional<std::vector<std::string>> components_below(const std::filesystem::path& root,
                                                         const std::filesystem::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    // A trailing separator of the root leaves an empty last element.
    if (r->empty()) continue;
    if (p == path.end() || *p != *r) return std::nullopt;
  }
  std::vector<std::string> rest;
  for (; p != path.end(); ++p) {
    if (!p->empty()) rest.push_back(p->string());
  }
  return rest;
}

struct FileRead {
  std::string text;
  mode_t mode = 0;
};

std::expected<FileRead, Refusal> read_text_at(int dir, const std::string& name) {
  auto meta = fs::stat_at(dir, name, fs::Follow::No);
  if (!meta) return std::unexpected(kCouldNotInspectFile);
  if (!S_ISREG(meta->st_mode) || static_cast<std::uint64_t>(meta->st_size) > kMaxProjectTextFile) {
    return std::unexpected(kTextFileRefusal);
  }
  auto fd = fs::open_regular_read_at(dir, name);
  if (!fd) {
    return std::unexpected(fd.error().err == EINVAL || fd.error().err == ELOOP ? kTextFileRefusal
                                                                               : kCouldNotReadFile);
  }
  auto opened = fs::stat_fd(fd->get());
  if (!opened) return std::unexpected(kCouldNotInspectFile);
  if (!S_ISREG(opened->st_mode) ||
      static_cast<std::uint64_t>(opened->st_size) > kMaxProjectTextFile) {
    return std::unexpected(kTextFileRefusal);
  }
  std::string text(kMaxProjectTextFile + 1, '\0');
  auto got = fs::read_up_to(
      fd->get(), std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  if (!got) return std::unexpected(kCouldNotReadFile);
  text.resize(*got);
  if (text.size() > kMaxProjectTextFile || text.find('\0') != std::string::npos) {
    return std::unexpected(kTextFileRefusal);
  }
  if (!unicode::is_valid_utf8(text)) return std::unexpected(kNotUtf8Refusal);
  return FileRead{std::move(text), opened->st_mode};
}

std::expected<void, Refusal> replace_existing(const ProjectPath& path, int dir,
                                              const std::string& name, std::string_view content,
                                              const std::string& expected) {
  auto meta = fs::stat_at(dir, name, fs::Follow::No);
  if (!meta) return std::unexpected(kCouldNotInspectFile);
  // Dropping the temporary on any refusal below removes it.
  auto temp = fs::TemporaryFile::create_private(dir, name);
  if (!temp) return std::unexpected(kCouldNotPrepareEdit);
  if (!fs::write_all(temp->fd(), as_bytes(content))) return std::unexpected(kCouldNotSaveEdit);
  // The replaced file's permission bits; set-id bits go, as a write to the file would drop them.
  if (!fs::set_mode(temp->fd(), meta->st_mode & 0777)) {
    return std::unexpected(kCouldNotPreserveMode);
  }
  if (auto linked = reject_linked_path(path.root, path.absolute())) {
    return std::unexpected(*linked);
  }
  auto again = read_text_at(dir, name);
  if (!again) return std::unexpected(again.error());
  if (again->text != expected) return std::unexpected(kFileChangedDuringEdit);
  if (!temp->close_synced() || !temp->place(fs::Replace::Allow)) {
    return std::unexpected(kCouldNotFinishEdit);
  }
  (void)fs::fsync_directory(dir);
  return {};
}

}  // namespace

std::filesystem::path ProjectPath::absolute() const {
  std::filesystem::path out = root;
  for (const std::string& c : components) out /= c;
  return out;
}

std::string_view ProjectPath::name() const {
  return components.empty() ? std::string_view() : std::string_view(components.back());
}

bool is_within_project(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto below = components_below(root, path);
  if (!below) return false;
  for (const std::string& name : *below) {
    if (is_secret_file_name(name)) return false;
  }
  return true;
}

std::expected<ProjectPath, Refusal> resolve_project_path(const std::filesystem::path& root,
                                                         std::string_view relative, PathFor use) {
  if (relative.size() > kMaxProjectRelativePath ||
      relative.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos ||
      relative.starts_with('/')) {
    return std::unexpected(kProjectRelativePathRefusal);
  }
  std::vector<std::string> names;
  std::size_t start = 0;
  bool first = true;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    // Only a leading "." counts as a component; inner ones are dropped.
    if (part == "." && !first) continue;
    first = false;
    if (part == "." || part == "..") return std::unexpected(kStayInsideRefusal);
    if (auto refused = check_component(part)) return std::unexpected(*refused);
    names.emplace_back(part);
  }

  ProjectPath joined{root, std::move(names)};
  const std::filesystem::path absolute = joined.absolute();
  if (auto linked = reject_linked_path(root, absolute)) return std::unexpected(*linked);

  int err = 0;
  if (auto canonical = canonical_of(absolute, err)) {
    if (!is_within_project(root, *canonical)) return std::unexpected(kNotFoundRefusal);
    auto below = components_below(root, *canonical);
    return ProjectPath{root, std::move(*below)};
  }
  if (use != PathFor::Creation || err != ENOENT) return std::unexpected(kNotFoundRefusal);
  if (joined.components.empty()) return std::unexpected(kNoParentRefusal);
  int parent_err = 0;
  auto parent = canonical_of(absolute.parent_path(), parent_err);
  if (!parent) return std::unexpected(kExistingFoldersRefusal);
  if (!is_within_project(root, *parent)) return std::unexpected(kStayInsideRefusal);
  return joined;
}

std::expected<fs::UniqueFd, fs::FsError> open_project_parent(const ProjectPath& path) {
  auto dir = fs::open_directory(path.root);
  if (!dir || path.components.empty()) return dir;
  for (std::size_t i = 0; i + 1 < path.components.size(); ++i) {
    auto next = fs::open_directory_at(dir->get(), path.components[i]);
    if (!next) return next;
    dir = std::move(next);
  }
  return dir;
}

std::expected<fs::UniqueFd, fs::FsError> open_project_directory(const ProjectPath& path) {
  auto parent = open_project_parent(path);
  if (!parent || path.components.empty()) return parent;
  return fs::open_directory_at(parent->get(), path.components.back());
}

std::expected<std::string, Refusal> read_project_text_file(const ProjectPath& path) {
  if (path.components.empty()) return std::unexpected(kTextFileRefusal);
  auto dir = open_project_parent(path);
  if (!dir) return std::unexpected(kCouldNotInspectFile);
  auto read = read_text_at(dir->get(), path.components.back());
  if (!read) return std::unexpected(read.error());
  return std::move(read->text);
}

std::expected<void, Refusal> save_project_file(const ProjectPath& path, std::string_view content,
                                               const std::optional<std::string>& expected) {
  if (auto linked = reject_linked_path(path.root, path.absolute())) {
    return std::unexpected(*linked);
  }
  if (path.components.empty()) return std::unexpected(kTextFileRefusal);
  auto dir = open_project_parent(path);
  if (!dir) return std::unexpected(kCouldNotInspectFile);
  const std::string& name = path.components.back();

  auto meta = fs::stat_at(dir->get(), name, fs::Follow::No);
  if (meta) {
    auto current = read_text_at(dir->get(), name);
    if (!current) return std::unexpected(current.error());
    if (!expected || current->text != *expected) return std::unexpected(kFileChangedDuringEdit);
    return replace_existing(path, dir->get(), name, content, *expected);
  }
  if (!meta.error().is_not_found()) return std::unexpected(kCouldNotInspectFile);
  if (expected) return std::unexpected(kFileChangedDuringEdit);
  auto fd = fs::create_new_at(dir->get(), name, 0666);
  if (!fd) return std::unexpected(kCouldNotCreateFile);
  if (!fs::write_all(fd->get(), as_bytes(content)) || !fs::fsync_fd(fd->get()) ||
      !fs::close_fd(*fd)) {
    return std::unexpected(kCouldNotSaveFile);
  }
  return {};
}

std::expected<void, fs::FsError> visit_project_directory(
    int dir_fd, const std::function<void(fs::DirectoryEntry&&)>& visit) {
  auto own = fs::duplicate_fd(dir_fd);
  if (!own) return std::unexpected(std::move(own).error());
  DIR* dir = ::fdopendir(own->get());
  if (dir == nullptr) return std::unexpected(fs::FsError{errno, "list directory"});
  own->release();
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, closedir);
  ::rewinddir(dir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(fs::FsError{errno, "list directory"});
      return {};
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    fs::FileType type = fs::FileType::Other;
    switch (entry->d_type) {
      case DT_REG: type = fs::FileType::Regular; break;
      case DT_DIR: type = fs::FileType::Directory; break;
      case DT_LNK: type = fs::FileType::Symlink; break;
      case DT_UNKNOWN: {
        auto st = fs::stat_at(dir_fd, std::string(name), fs::Follow::No);
        if (!st) {
          if (st.error().is_not_found()) continue;
          return std::unexpected(fs::FsError{st.error().err, "stat"});
        }
        type = S_ISREG(st->st_mode)   ? fs::FileType::Regular
               : S_ISDIR(st->st_mode) ? fs::FileType::Directory
               : S_ISLNK(st->st_mode) ? fs::FileType::Symlink
                                      : fs::FileType::Other;
        break;
      }
      default: break;
    }
    visit(fs::DirectoryEntry{std::string(name), type});
  }
}

std::vector<tool::EnvEntry> project_environment(
    const std::function<const char*(const char*)>& lookup) {
  std::vector<tool::EnvEntry> out;
  for (std::string_view name : kProjectEnvAllowList) {
    const std::string key(name);
    const char* value = lookup(key.c_str());
    if (value == nullptr) continue;
    out.push_back(tool::EnvEntry{key, SecretBytes(as_bytes(value))});
  }
  return out;
}

std::expected<tool::RunningTool, Refusal> project_command_env(const std::string& program,
                                                              const std::vector<std::string>& args,
                                                              const std::filesystem::path& cwd) {
  auto sandbox_program = sandbox::sandbox_program();
  if (!sandbox_program) return std::unexpected(kNoCommandSandbox);
  const Uuid id = Uuid::v4();
  std::string marker = crypto::hex_lower(id.bytes);
  tool::ToolCommand command;
  command.sandbox =
      tool::ToolSandbox{std::move(*sandbox_program), {sandbox::private_folders(), {}}};
  command.program = program;
  command.args = args;
  command.cwd = cwd.string();
  command.base = tool::BaseEnvironment::Clear;
  command.environment = project_environment([](const char* name) { return std::getenv(name); });
  command.environment.push_back(tool::EnvEntry{"TMBL_RUN", SecretBytes(as_bytes(marker))});
  auto started =
      tool::spawn_tool_child(std::move(command), {}, std::nullopt, std::move(marker), std::nullopt);
  if (!started) return std::unexpected(tool::kCouldNotStartExecutable);
  return std::move(*started);
}

}  // namespace tamberlyn::relay::project
