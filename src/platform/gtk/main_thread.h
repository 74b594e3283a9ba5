// The GTK main thread: all GTK and WebKit calls happen there. Other threads hand work over
// through the default GLib main context, either waiting for it (bounded) or not at all.
#pragma once

#include <chrono>
#include <functional>

namespace tamberlyn::platform::gtk {

// Marks the calling thread as the main thread; called once, before the event loop runs.
void mark_main_thread();
[[nodiscard]] bool on_main_thread();

// Runs `task` on the main thread and waits for it at most `wait`: directly when already there.
// False when it did not finish in time; it may still run later, so it must own what it uses.
bool run_on_main(std::function<void()> task,
                 std::chrono::milliseconds wait = std::chrono::milliseconds(5'000));

// Queues `task` for the main thread without waiting.
void post_to_main(std::function<void()> task);

}  // namespace tamberlyn::platform::gtk
