// Backup files come from wherever the user found them: the reader (bare vault file or stored
// ZIP archive, with extraction of the attachment files) must survive any bytes without a crash,
// a hang or undefined behaviour, answer only with its structural, I/O or digest errors, and
// whatever it accepts must point every blob at an extracted file of the right size and write
// back into a backup that reads the same.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vault/backup/backup.h"
#include "vault/file/envelope.h"
#include "vault/file/storage.h"
#include "memfd_input.h"

namespace {

// The vault directory the reader extracts into, one for the run; its path is kept where no
// destructor reaches it, so that the handler at exit still finds it to remove.
char extraction_dir[256];

const tamberlyn::vault::VaultStorage& extraction_storage() {
  static const tamberlyn::vault::VaultStorage storage = [] {
    const std::string name =
        (std::filesystem::temp_directory_path() / "tmbl-fuzz-backup-XXXXXX").string();
    if (name.size() >= sizeof extraction_dir) std::abort();
    name.copy(extraction_dir, name.size());
    if (::mkdtemp(extraction_dir) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(extraction_dir); });
    auto opened = tamberlyn::vault::open_vault_storage(extraction_dir);
    if (!opened) std::abort();
    return std::move(*opened);
  }();
  return storage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamberlyn::vault;
  const int fd = memfd_holding("backup", data, size);
  auto read = read_backup_file(fd, extraction_storage());
  ::close(fd);
  if (!read) {
    const auto kind = read.error().kind();
    if (kind != VaultErrorKind::InvalidFormat && kind != VaultErrorKind::Storage &&
        kind != VaultErrorKind::AuthenticationFailed) {
      std::abort();
    }
    return 0;
  }
  for (const Blob& blob : read->attachments) {
    struct ::stat st {};
    if (!blob.location || ::lstat(blob.location->c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != blob.bytes) {
      std::abort();
    }
  }
  const auto text = write_vault_envelope_json(*read);
  if (!text) std::abort();
  const int out = ::memfd_create("again", MFD_CLOEXEC);
  if (out < 0 || !write_vault_snapshot_zip(*read, out, 0)) std::abort();
  auto again = read_backup_file(out, extraction_storage());
  ::close(out);
  if (!again) std::abort();
  const auto text_again = write_vault_envelope_json(*again);
  if (!text_again || *text_again != *text) std::abort();
  return 0;
}
