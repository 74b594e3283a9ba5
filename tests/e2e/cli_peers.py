"""What the terminal-role tests share: a private home, the application core without a window
(the MCP tests' broker host: one request line, one reply line), and runs of the program in a
real pseudo-terminal that is its controlling terminal, so that /dev/tty and echo are real."""

import fcntl
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

SKIP = 77


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


def need_session_bus():
    # The security journal's key and the rollback anchor live in the Secret Service.
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        skip("no session bus, so no keychain for the vault's journal")


class PrivateHome:
    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="tmbl-cli-e2e-")
        self.data = os.path.join(self.path, "data")
        self.vault_dir = os.path.join(self.data, "com.wendrop.tamberlyn", "vault")
        self.runtime_dir = os.path.join(self.data, "com.wendrop.tamberlyn", "runtime")
        # The client speaks the locale's language: Korean, as its messages are written, unless a
        # test says otherwise.
        self.env = {"HOME": self.path, "XDG_DATA_HOME": self.data, "PATH": "/usr/bin:/bin",
                    "LANG": "ko_KR.UTF-8"}
        for name in ("DBUS_SESSION_BUS_ADDRESS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Host:
    """The application core with the real broker, over the home's data directory."""

    def __init__(self, program, home, scripted=False):
        args = [program] + (["--scripted"] if scripted else [])
        self.child = subprocess.Popen(args, env=home.env, stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, text=True)
        self.next = 1
        ready = json.loads(self.child.stdout.readline())
        assert ready.get("ready"), ready

    def call(self, name, args=None, line=None):
        request = dict(line) if line else {"command": name, "args": args or {}}
        request["id"] = self.next
        self.next += 1
        self.child.stdin.write(json.dumps(request) + "\n")
        self.child.stdin.flush()
        reply = json.loads(self.child.stdout.readline())
        assert reply["id"] == request["id"], reply
        return reply

    def command(self, name, args=None):
        reply = self.call(name, args)
        assert reply["ok"], (name, reply)
        return reply["reply"]

    def host_line(self, what):
        """One of the host's own lines (not a window command)."""
        return self.call(None, line={"host": what})

    def close(self):
        self.child.stdin.close()
        code = self.child.wait(timeout=60)
        assert code == 0, code


def run_plain(program, args, env, cwd=None):
    """Without a controlling terminal (a new session), no standard input."""
    r = subprocess.run([program] + args, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                       capture_output=True, start_new_session=True, timeout=120)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


class TtyRun:
    def __init__(self, code, output, stdout_file, echo_restored, prompts):
        self.code = code
        self.output = output          # everything the terminal showed
        self.stdout_file = stdout_file
        self.echo_restored = echo_restored
        self.prompts = prompts        # prompts answered


PROMPTS = ["마스터 비밀번호: ".encode(), "reveal 확인 — 마스터 비밀번호 재입력: ".encode()]


def run_tty(program, args, env, answers=(), stdout_file=None, clear_iflag=0, cwd=None,
            timeout=120, prompts=PROMPTS):
    """Runs with a pseudo-terminal as controlling terminal and standard streams (standard
    output to `stdout_file` instead when given). Each answer is typed only once its prompt is
    on the screen and the terminal's echo is off; a prompt that never turns echo off fails."""
    program = os.path.abspath(program)
    master, slave = os.openpty()
    if clear_iflag:
        attrs = termios.tcgetattr(slave)
        attrs[0] &= ~clear_iflag
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            os.close(master)
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            if stdout_file:
                out = os.open(stdout_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
                os.dup2(out, 1)
            if cwd:
                os.chdir(cwd)
            os.execve(program, [program] + list(args), env)
        finally:
            os._exit(127)
    pending = list(answers)
    answered = 0
    output = b""
    status = None
    deadline = time.monotonic() + timeout
    try:
        while True:
            ready, _, _ = select.select([master], [], [], 0.02)
            if ready:
                try:
                    output += os.read(master, 65536)
                except OSError:
                    pass
            shown = sum(output.count(p) for p in prompts)
            if pending and shown > answered:
                if not termios.tcgetattr(slave)[3] & termios.ECHO:
                    os.write(master, pending.pop(0))
                    answered += 1
            if status is None:
                done, st = os.waitpid(pid, os.WNOHANG)
                if done:
                    status = st
            if status is not None and not ready:
                break
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                raise AssertionError("no end within %ss; the terminal showed %r" %
                                     (timeout, output))
        echo_restored = bool(termios.tcgetattr(slave)[3] & termios.ECHO)
    finally:
        os.close(master)
        os.close(slave)
    captured = None
    if stdout_file:
        with open(stdout_file, "rb") as f:
            captured = f.read().decode()
    return TtyRun(os.waitstatus_to_exitcode(status), output.decode(errors="replace"), captured,
                  echo_restored, answered)
