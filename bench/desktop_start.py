"""Start to first page paint of the real program: the time from asking WebKitWebDriver for a
session (which starts `tamberlyn --automation` with a fresh home) until the page has drawn its
first screen (the entry card is in the document and a frame has been painted after it).
Includes the driver's own start-up of the program, so it is an upper bound.

Run as: dbus-run-session -- xvfb-run -a python3 bench/desktop_start.py PROGRAM [RUNS]"""
import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gui"))
import app_driver as d  # noqa: E402

PAINTED = """return new Promise((resolve) => {
  const check = () => document.querySelector('#app')?.children.length > 0
      ? requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))
      : setTimeout(check, 5);
  check();
});"""


def one(program):
    home, env = d.private_home()
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/tamberlyn-bench-bus"
    started = time.monotonic()
    app = d.AppSession(program, env)
    try:
        app.run(PAINTED)
        return time.monotonic() - started
    finally:
        app.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    program = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    d.start_keyring()
    one(program)  # warms the page cache
    times = [one(program) for _ in range(runs)]
    print("start to first paint: median %.0f ms, min %.0f ms, max %.0f ms over %d runs"
          % (statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000, runs))


if __name__ == "__main__":
    main()
