#include "desktop/desktop_app.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The desktop module's bytes, placed by the assembler between two hidden symbols; the build
// names the file (TAMBERLYN_DESKTOP_MODULE_FILE) and rebuilds this whenever the module changes.
asm(".section .rodata.tmbl_desktop_module,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl tmbl_desktop_module_begin\n"
    ".hidden tmbl_desktop_module_begin\n"
    "tmbl_desktop_module_begin:\n"
    ".incbin \"" TAMBERLYN_DESKTOP_MODULE_FILE
    "\"\n"
    ".globl tmbl_desktop_module_end\n"
    ".hidden tmbl_desktop_module_end\n"
    "tmbl_desktop_module_end:\n"
    ".previous\n");

extern "C" {
__attribute__((visibility("hidden"))) extern const std::uint8_t tmbl_desktop_module_begin[];
__attribute__((visibility("hidden"))) extern const std::uint8_t tmbl_desktop_module_end[];
}

namespace tamberlyn::desktop {

namespace {

using DesktopMain = int (*)(int, char**);

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "Tamberlyn: the desktop module could not be loaded: %s\n", what.c_str());
  std::exit(1);
}

// The module lives in an anonymous memory file, sealed against change: the program stays one
// file and nothing is written to disk. The descriptor stays open for the life of the process
// (debuggers and symbolizers read the module through it).
std::string module_path() {
  const int fd = ::memfd_create("tamberlyn-desktop", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) fail("memfd_create: " + std::to_string(errno));
  const std::uint8_t* p = tmbl_desktop_module_begin;
  std::size_t left = static_cast<std::size_t>(tmbl_desktop_module_end - tmbl_desktop_module_begin);
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write: " + std::to_string(errno));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  (void)::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
}

}  // namespace

void run_desktop_app(int argc, char** argv) {
  const std::string path = module_path();
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* error = ::dlerror();
    fail(error != nullptr ? error : "dlopen");
  }
  auto entry = reinterpret_cast<DesktopMain>(::dlsym(module, "tamberlyn_desktop_main"));
  if (entry == nullptr) fail("no entry");
  const int code = entry(argc, argv);
  // GLib-based libraries are not meant to be unloaded; the process ends with the loop.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace tamberlyn::desktop
