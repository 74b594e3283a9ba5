#include "common/closed_process.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace tamberlyn {

// The sanitizers' leak checker stops the world with ptrace from a thread of its own; it makes
// the process dumpable for that moment and restores the flag, so leak checking keeps working.
void close_process_memory() noexcept {
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const struct rlimit no_core{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &no_core);
}

}  // namespace tamberlyn
