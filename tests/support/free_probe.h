// Watches blocks handed back to the global operator delete (and, outside the sanitizers, whole
// large zeroizing blocks handed back to munmap): while a probe is alive, every released block is
// searched for `needle` before it is freed. Lets a test see whether a container wiped its storage
// without touching freed memory itself.
//
// Defined in the tamberlyn_free_probe library, which replaces the global allocator of every
// test program that links it. One probe at a time; blocks freed by any thread are searched.
#pragma once

#include <string_view>

namespace tamberlyn::test {

class FreeProbe {
 public:
  explicit FreeProbe(std::string_view needle);  // 1 to 64 bytes
  ~FreeProbe();
  FreeProbe(const FreeProbe&) = delete;
  FreeProbe& operator=(const FreeProbe&) = delete;
  // Number of released blocks that still held the needle.
  int hits() const;
};

}  // namespace tamberlyn::test
