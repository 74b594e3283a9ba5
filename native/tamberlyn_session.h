/* The operating-system session helper: whether the user's login session is unlocked and on the
 * console, its id, and a watch that calls back when the screen locks, the machine is about to
 * sleep or the session is switched away. Over logind (org.freedesktop.login1) on the system bus.
 *
 * Without a reachable logind the session counts as unlocked and no callback ever comes: a
 * desktop without logind must still be usable. Reaching the bus is bounded (1 s) and done once
 * per process, so a bus that never answers delays start-up by at most that; such a bus is then
 * replaced in the process's environment (DBUS_SYSTEM_BUS_ADDRESS) by an address that fails at
 * once, so that no other library of the process, or process it starts, waits on it.
 *
 * Thread-safe. The watch's callbacks run in the GLib main context that was the thread-default
 * one (the process's default context when none was pushed) on the thread that called
 * tmbl_watch_session; they must return quickly and never block. */
#ifndef TAMBERLYN_SESSION_H
#define TAMBERLYN_SESSION_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* True when the session is Active, its LockedHint is false, its State is "active" and the
 * machine is not preparing for sleep; also true when no logind session could be found. False
 * when logind is reachable but the session's state cannot be read. */
bool tmbl_session_unlocked(void);

/* The numeric logind session id of this process, or 0 when unknown or not numeric. */
uint32_t tmbl_login_session(void);

/* Starts watching: `callback` runs on the session's Lock signal, on a PropertiesChanged that
 * leaves the session not unlocked, and on PrepareForSleep(true). Returns the watch handle, or
 * null when `callback` is null. Without logind the handle watches nothing. */
void* tmbl_watch_session(void (*callback)(void));

/* Removes the watch's subscriptions and frees the handle. Null is ignored. */
void tmbl_stop_session(void* handle);

#ifdef __cplusplus
}
#endif

#endif
