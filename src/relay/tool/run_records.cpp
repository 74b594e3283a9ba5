#include "relay/tool/run_records.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/crypto.h"
#include "common/fs.h"

namespace tamberlyn::relay::tool {
namespace {

constexpr std::size_t kMaxRecordBytes = 16 * 1024;
constexpr std::size_t kMaxStatBytes = 4 * 1024;
// The marker comes after everything the program inherited.
constexpr std::size_t kMaxEnvironmentBytes = 1024 * 1024;

std::mutex& folder_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::filesystem::path>& configured_folder() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

bool is_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Our markers: 16 hex digits for a run of an execution task, 32 for a project command.
bool is_marker(std::string_view text) {
  return (text.size() == 16 || text.size() == 32) && is_hex(text);
}

bool is_run_folder_name(std::string_view name) {
  return name.size() == 21 && name.starts_with("tmbl-") && is_hex(name.substr(5));
}

std::optional<std::string> read_small(const std::filesystem::path& path, std::size_t limit) {
  auto fd = fs::open_regular_read(path, fs::Follow::No);
  if (!fd) return std::nullopt;
  std::string text(limit, '\0');
  auto n = fs::read_up_to(fd->get(),
                          std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  if (!n) return std::nullopt;
  text.resize(*n);
  return text;
}

// One live process as /proc shows it.
struct ProcessView {
  pid_t pid = 0;
  pid_t group = 0;
  std::string environment;  // NUL-separated; empty when it is not ours to read
};

std::vector<ProcessView> list_processes() {
  std::vector<ProcessView> out;
  auto proc = fs::open_directory("/proc");
  if (!proc) return out;
  auto entries = fs::list_directory_at(proc->get());
  if (!entries) return out;
  const pid_t self = ::getpid();
  for (const fs::DirectoryEntry& e : *entries) {
    if (e.name.empty() ||
        !std::all_of(e.name.begin(), e.name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    ProcessView view;
    view.pid = static_cast<pid_t>(std::strtol(e.name.c_str(), nullptr, 10));
    if (view.pid <= 1 || view.pid == self) continue;
    auto stat = read_small(std::filesystem::path("/proc") / e.name / "stat", kMaxStatBytes);
    if (!stat) continue;
    // "pid (comm) state ppid pgrp ...": the name may hold anything, so count from its end.
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    long group = 0;
    if (std::sscanf(stat->c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) != 3) {
      continue;
    }
    if (state == 'Z' || state == 'X') continue;
    view.group = static_cast<pid_t>(group);
    if (auto env =
            read_small(std::filesystem::path("/proc") / e.name / "environ", kMaxEnvironmentBytes)) {
      view.environment = std::move(*env);
    }
    out.push_back(std::move(view));
  }
  return out;
}

bool carries_marker(const ProcessView& process, std::string_view marker) {
  const std::string entry = "TMBL_RUN=" + std::string(marker);
  std::string_view env = process.environment;
  while (!env.empty()) {
    const std::size_t end = env.find('\0');
    if (env.substr(0, end) == entry) return true;
    if (end == std::string_view::npos) break;
    env.remove_prefix(end + 1);
  }
  return false;
}

struct RecordContent {
  std::vector<std::string> directories;
  std::vector<std::string> markers;
  std::vector<pid_t> groups;
};

RecordContent parse_record(std::string_view text) {
  RecordContent out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, space);
    const std::string_view value = line.substr(space + 1);
    if (key == "dir") {
      out.directories.emplace_back(value);
    } else if (key == "marker" && is_marker(value)) {
      out.markers.emplace_back(value);
    } else if (key == "group" && !value.empty() &&
               std::all_of(value.begin(), value.end(),
                           [](char c) { return c >= '0' && c <= '9'; })) {
      const long group = std::strtol(std::string(value).c_str(), nullptr, 10);
      if (group > 1) out.groups.push_back(static_cast<pid_t>(group));
    }
  }
  return out;
}

bool remove_run_folder(const std::filesystem::path& path) {
  if (!path.is_absolute() || !is_run_folder_name(path.filename().string())) return false;
  auto st = fs::stat_path(path, fs::Follow::No);
  if (!st || !S_ISDIR(st->st_mode) || st->st_uid != ::geteuid()) return false;
  return fs::remove_tree(path).has_value();
}

}  // namespace

RunRecord::RunRecord(RunRecord&& other) noexcept : path_(std::exchange(other.path_, {})) {}

RunRecord& RunRecord::operator=(RunRecord&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

RunRecord RunRecord::open() {
  // The folder lives only while it holds a record: the lock keeps the last record's removal
  // from taking it away between our making it and our first file.
  std::lock_guard lock(folder_mutex());
  const std::optional<std::filesystem::path>& folder = configured_folder();
  RunRecord record;
  if (!folder) return record;
  std::array<std::uint8_t, 8> id{};
  crypto::random_bytes(id);
  const std::filesystem::path path = *folder / crypto::hex_lower(id);
  auto dir = fs::ensure_private_directory(*folder);
  if (!dir) return record;
  auto fd = fs::create_private_at(dir->get(), path.filename().string(), fs::Existing::Refuse);
  if (!fd) return record;
  record.path_ = path;
  return record;
}

void RunRecord::append(const std::string& line) {
  if (path_.empty()) return;
  auto fd = fs::open_append(path_);
  if (!fd) return;
  (void)fs::write_all(fd->get(), as_bytes(line));
}

void RunRecord::note_directory(const std::filesystem::path& directory) {
  append("dir " + directory.string() + "\n");
}

void RunRecord::note_marker(std::string_view marker) {
  append("marker " + std::string(marker) + "\n");
}

void RunRecord::note_group(pid_t group) { append("group " + std::to_string(group) + "\n"); }

void RunRecord::remove() noexcept {
  if (path_.empty()) return;
  {
    std::lock_guard lock(folder_mutex());
    if (auto folder = fs::open_directory(path_.parent_path())) {
      (void)fs::unlink_at(folder->get(), path_.filename().string());
    }
    // Fails while other records remain, which is what we want.
    if (auto parent = fs::open_directory(path_.parent_path().parent_path())) {
      (void)fs::remove_directory_at(parent->get(), path_.parent_path().filename().string());
    }
  }
  path_.clear();
}

void RunRecord::keep() noexcept { path_.clear(); }

void set_run_record_folder(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(folder_mutex());
  configured_folder() = std::move(folder);
}

RecoveredRuns recover_run_records(const std::filesystem::path& folder) {
  RecoveredRuns recovered;
  auto dir = fs::ensure_private_directory(folder);
  if (!dir) return recovered;
  auto entries = fs::list_directory_at(dir->get());
  if (!entries) return recovered;
  std::optional<std::vector<ProcessView>> processes;
  for (const fs::DirectoryEntry& e : *entries) {
    if (e.type != fs::FileType::Regular) continue;
    const std::filesystem::path path = folder / e.name;
    const RecordContent record = parse_record(read_small(path, kMaxRecordBytes).value_or(""));
    ++recovered.records;
    if (!record.markers.empty() && !processes) processes = list_processes();
    for (const std::string& marker : record.markers) {
      for (const ProcessView& process : *processes) {
        if (!carries_marker(process, marker)) continue;
        // Only a group that still holds one of the run's own processes is the run's group:
        // its number cannot have been given to anyone else meanwhile.
        if (std::find(record.groups.begin(), record.groups.end(), process.group) !=
            record.groups.end()) {
          (void)::kill(-process.group, SIGKILL);
        }
        if (::kill(process.pid, SIGKILL) == 0) ++recovered.processes_killed;
      }
    }
    for (const std::string& directory : record.directories) {
      if (remove_run_folder(directory)) ++recovered.folders_removed;
    }
    (void)fs::unlink_at(dir->get(), e.name);
  }
  ::rmdir(folder.c_str());
  return recovered;
}

}  // namespace tamberlyn::relay::tool
