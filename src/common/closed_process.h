// Start-up of every executable that may hold a secret: the process's memory closed to the
// user's other programs.
//
// Linux lets any process of the same user read /proc/<pid>/mem and /proc/<pid>/environ of a
// dumpable process where ptrace is not restricted, and a crash leaves a core file that the user
// (and every program of theirs) can read. A non-dumpable process has its /proc files owned by
// root and is refused to ptrace by processes without CAP_SYS_PTRACE.
#pragma once

namespace tamberlyn {

// Called first thing in main, before any secret, key or password is read: makes the process
// non-dumpable and sets no core file (RLIMIT_CORE 0, soft and hard, so nothing can raise it
// again; programs started from here inherit that). `execve` of an ordinary program makes the
// new image dumpable again, so an executable that restarts itself calls this again in its new
// image. Never fails visibly: a kernel that refuses leaves the process as it was.
void close_process_memory() noexcept;

}  // namespace tamberlyn
