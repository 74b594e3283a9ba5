// Starting threads with a name the system shows (ps, gdb, /proc): Linux allows 15 bytes, so the
// "tamberlyn-" prefix is shortened to "tmbl-" and the rest cut to fit.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace tamberlyn {

// "tamberlyn-auto-lock" -> "tmbl-auto-lock"; then cut to at most 15 bytes, never inside a
// UTF-8 sequence.
std::string linux_thread_name(std::string_view name);

// Starts `body` on a new thread that already carries its name when this returns, and before
// `body` runs. The caller joins or detaches it.
std::thread spawn_named_thread(std::string name, std::function<void()> body);

// The processors this process may run on (a container or taskset may limit them), never more
// than std::thread::hardware_concurrency(); at least 1.
unsigned usable_cores();

}  // namespace tamberlyn
