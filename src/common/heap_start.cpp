#include "common/heap_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace tamberlyn {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr std::string_view kHugePageHeap = "glibc.malloc.hugetlb=1";
constexpr std::string_view kHeapTunable = "glibc.malloc.hugetlb";
// Set for the restarted process only: "-" when the caller had no tunables, else "=" and the
// caller's text.
constexpr const char* kRestartMark = "TAMBERLYN_HEAP_RESTART";

// True when transparent huge pages are given on request only; under "always" the heap gets them
// anyway, under "never" not at all.
bool huge_pages_on_request() {
  const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  return std::string_view(text, static_cast<std::size_t>(n)).find("[madvise]") !=
         std::string_view::npos;
}

bool ends_with_huge_page_heap(const char* tunables) {
  return tunables != nullptr && std::string_view(tunables).ends_with(kHugePageHeap);
}

// The environment as the caller had it, from the mark.
void restore_caller_environment(const char* mark) {
  if (mark[0] == '=') {
    (void)::setenv(kTunables, mark + 1, 1);
  } else {
    (void)::unsetenv(kTunables);
  }
  (void)::unsetenv(kRestartMark);
}

}  // namespace

void start_with_huge_page_heap(char** argv) noexcept {
  try {
    if (const char* mark = std::getenv(kRestartMark); mark != nullptr) {
      // Only a mark that came with our own addition is ours; either way there is no second try.
      const std::string saved(mark);
      if (ends_with_huge_page_heap(std::getenv(kTunables)) && (saved == "-" || saved[0] == '=')) {
        restore_caller_environment(saved.c_str());
      } else {
        (void)::unsetenv(kRestartMark);
      }
      return;
    }
    if constexpr (kAddressSanitizer) return;
    if (argv == nullptr || argv[0] == nullptr) return;
    const char* current = std::getenv(kTunables);
    // The caller's own choice of the heap's pages stands.
    if (current != nullptr && std::strstr(current, kHeapTunable.data()) != nullptr) return;
    if (!huge_pages_on_request()) return;

    const std::string mark = current != nullptr ? "=" + std::string(current) : "-";
    std::string tunables;
    if (current != nullptr && current[0] != '\0') tunables.append(current).push_back(':');
    tunables.append(kHugePageHeap);
    if (::setenv(kRestartMark, mark.c_str(), 1) != 0) return;
    if (::setenv(kTunables, tunables.c_str(), 1) != 0) {
      restore_caller_environment(mark.c_str());
      return;
    }
    ::execv("/proc/self/exe", argv);
    // Not restarted: go on with the heap as it is.
    restore_caller_environment(mark.c_str());
  } catch (...) {
    // Out of memory this early: go on without the restart.
  }
}

}  // namespace tamberlyn
