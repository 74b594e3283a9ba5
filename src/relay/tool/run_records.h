// Records of the runs this process has going, one small file each in a private folder of the
// application's runtime directory, so that the start after a crash or a kill can end what the
// killed application left: every process that carries a run's marker (the program itself dies
// with the application by its parent-death signal, and in a PID namespace all it started with
// it; without one what it started may not) and the run's folder of carrier files.
//
// A record holds lines of text: "dir PATH" (the run's folder, written before it is made),
// "marker HEX" (written before the program starts) and "group PID" (once it runs). A run that
// ends normally removes its record after its process group is gone and its folder removed.
//
// The folder is set once by the application's start-up; until then, and when a record cannot
// be written, runs keep no record. It exists only while it holds a record: the first record
// makes it (0700) and the last one removed takes it away. Thread-safe.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamberlyn::relay::tool {

inline constexpr std::string_view kRunRecordFolder = "runs";

// One run's record. Move-only; removing it, or dropping it, deletes the file.
class RunRecord {
 public:
  RunRecord() = default;
  RunRecord(RunRecord&& other) noexcept;
  RunRecord& operator=(RunRecord&& other) noexcept;
  RunRecord(const RunRecord&) = delete;
  RunRecord& operator=(const RunRecord&) = delete;
  ~RunRecord() { remove(); }

  // A new record in the folder set by set_run_record_folder; an empty one (writing nothing)
  // when none is set or the file cannot be made.
  [[nodiscard]] static RunRecord open();

  [[nodiscard]] bool active() const noexcept { return !path_.empty(); }
  void note_directory(const std::filesystem::path& directory);
  void note_marker(std::string_view marker);
  void note_group(pid_t group);
  // Deletes the file: the run's processes and folder are gone.
  void remove() noexcept;
  // Keeps the file for the next start and lets go of it: the run's processes may still live.
  void keep() noexcept;

 private:
  void append(const std::string& line);
  std::filesystem::path path_;
};

// Where records go from now on; none stops recording. The caller makes sure that no other
// live process uses the folder (the application holds its vault's lock).
void set_run_record_folder(std::optional<std::filesystem::path> folder);

struct RecoveredRuns {
  std::size_t records = 0;
  std::size_t processes_killed = 0;
  std::size_t folders_removed = 0;
};

// At start-up, before any run of this process: for each record left in `folder`, kills every
// process of ours whose environment holds the run's marker, and the whole process group of the
// run when one of them is still in it (a pid whose process carries no marker is never
// signalled), removes the run's folder when it is a "tmbl-" folder of ours, and deletes the
// record. Leaves no folder behind when nothing is left in it.
RecoveredRuns recover_run_records(const std::filesystem::path& folder);

}  // namespace tamberlyn::relay::tool
