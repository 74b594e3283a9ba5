// Start-up of the program's executables: the heap in transparent huge pages.
//
// A vault of many fields passes through buffers of tens of megabytes and builds many small
// blocks; in a fresh process every page of them is touched for the first time, and where the
// system hands out 4 KiB pages only on a fault that costs more than the work. glibc can ask for
// huge pages for its heap, but reads that setting (the `glibc.malloc.hugetlb` tunable) only from
// the environment when the process starts, so the program restarts itself once with it.
#pragma once

namespace tamberlyn {

// Called first thing in main, before any thread, file or other state exists. Where the system
// gives huge pages on request (transparent huge pages in `madvise` mode) and the environment does
// not already choose the heap's page size, replaces the process by a fresh run of the same
// executable with the same arguments and the tunable added. In the restarted process it puts the
// environment back as the caller had it, so that no child inherits the setting; a second restart
// never happens. Does nothing under the address sanitizer (its allocator replaces glibc's) or
// when the restart cannot be made.
void start_with_huge_page_heap(char** argv) noexcept;

}  // namespace tamberlyn
