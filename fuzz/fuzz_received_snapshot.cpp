// A received snapshot comes from the pairing peer: the reader must survive any bytes without a
// crash, a hang or undefined behaviour, answer only its one refusal, leave no directory behind
// a refusal, and whatever it accepts must point every blob at a verified file of its size.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "pair/received_snapshot.h"
#include "vault/file/attachment.h"
#include "memfd_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamberlyn;
  const int fd = memfd_holding("snapshot", data, size);
  auto received = pair::read_received_snapshot(fd);
  ::close(fd);
  if (!received) {
    if (received.error() != pair::kReceivedUnreadableText) std::abort();
    return 0;
  }
  std::filesystem::path dir;
  if (received->directory) dir = received->directory->path();
  for (const vault::Blob& blob : received->envelope.attachments) {
    if (!blob.location || !vault::read_attachment_blob_file(blob)) std::abort();
  }
  received = pair::pair_failure("done");
  if (!dir.empty() && std::filesystem::exists(dir)) std::abort();
  return 0;
}
