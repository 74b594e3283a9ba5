// A program that starts as the product's executables do. Each start appends a line to the file
// named by argv[1]: the pid and the heap tunables the process was started with. Then it replaces
// itself by /usr/bin/env, which prints the environment its children would get.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/heap_start.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* log = std::fopen(argv[1], "a");
  if (log == nullptr) return 3;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  std::fprintf(log, "%d %s\n", static_cast<int>(::getpid()), tunables ? tunables : "-");
  std::fclose(log);
  tamberlyn::start_with_huge_page_heap(argv);
  ::execl("/usr/bin/env", "env", static_cast<char*>(nullptr));
  return 4;
}
