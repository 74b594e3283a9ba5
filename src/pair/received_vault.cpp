#include "pair/received_vault.h"

#include <system_error>
#include <utility>

namespace tamberlyn::pair {

namespace {

// A blob location that keeps its directory alive.
struct ReceivedFileLocation {
  std::filesystem::path file;
  std::shared_ptr<ReceivedDirectory> dir;
};

}  // namespace

std::shared_ptr<ReceivedDirectory> ReceivedDirectory::adopt(std::filesystem::path dir) {
  return std::shared_ptr<ReceivedDirectory>(new ReceivedDirectory(std::move(dir)));
}

ReceivedDirectory::~ReceivedDirectory() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::shared_ptr<const std::filesystem::path> ReceivedDirectory::file_location(
    const std::shared_ptr<ReceivedDirectory>& dir, const std::filesystem::path& file_name) {
  auto holder =
      std::make_shared<ReceivedFileLocation>(ReceivedFileLocation{dir->path() / file_name, dir});
  const std::filesystem::path* file = &holder->file;
  return std::shared_ptr<const std::filesystem::path>(std::move(holder), file);
}

}  // namespace tamberlyn::pair
