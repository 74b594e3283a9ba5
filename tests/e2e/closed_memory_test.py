"""Another program of the same user (an assistant's shell, a project command) cannot read the
memory or the environment of the running application, the bridge or the terminal client through
/proc, and none of them leaves a core file. Both sides run as one ordinary user: as root the
test makes one (a system user of its own, a home it owns, a session bus and keyring of its own)
and starts itself again as that user. The reader is
the parent of every program it reads, so a ptrace restriction to descendants does not hide the
result; a plain program of the same user must stay readable, or the test shows nothing."""

import errno
import fcntl
import json
import os
import pwd
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import uuid

SKIP = 77
PROGRAM = BRIDGE = None
# Debian's interpreter, which the other user may run.
PYTHON = os.environ.get("TAMBERLYN_PYTHON", "/usr/bin/python3")
PROMPT = "마스터 비밀번호: ".encode()
INIT = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                   "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                              "clientInfo": {"name": "reader", "version": "1"}}}).encode() + b"\n"


def first_mapping(pid):
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            span, perms = line.split()[:2]
            if perms.startswith("r"):
                return int(span.split("-")[0], 16)
    return 0


def refused(pid, what):
    """None when /proc/<pid>/<what> opens and gives bytes (memory at its first readable
    mapping); else the errno name."""
    try:
        with open("/proc/%d/%s" % (pid, what), "rb", buffering=0) as f:
            if what == "mem":
                f.seek(first_mapping(pid))
            if not f.read(1):
                return "empty"
        return None
    except OSError as e:
        return errno.errorcode.get(e.errno, str(e.errno))


def core_limit(pid):
    with open("/proc/%d/limits" % pid) as f:
        for line in f:
            if line.startswith("Max core file size"):
                return line.split()[4:6]
    return None


def wait_for(fd, needle, deadline, seen=b""):
    while needle not in seen:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError("no %r within the time; got %r" % (needle, seen))
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 65536)
            if not chunk:
                raise AssertionError("ended before %r; got %r" % (needle, seen))
            seen += chunk
    return seen


class Serving:
    """A program on pipes that answers one MCP request line: it is past its start."""

    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.pid = self.proc.pid
        self.proc.stdin.write(INIT)
        self.proc.stdin.flush()
        wait_for(self.proc.stdout.fileno(), b'"id":1', time.monotonic() + 60)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
        self.proc.stdout.close()


class AtPrompt:
    """The terminal client in a pseudo-terminal that is its controlling terminal, waiting for
    the master password."""

    def __init__(self, argv, env):
        self.master, slave = os.openpty()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                os.close(self.master)
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        os.close(slave)
        wait_for(self.master, PROMPT, time.monotonic() + 60)

    def close(self):
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.master)


class ClosedMemory(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="tmbl-closed-")
        data = os.path.join(cls.home, "data")
        # The prompt is looked for in Korean: the terminal speaks the locale's language.
        cls.env = {"HOME": cls.home, "XDG_DATA_HOME": data, "PATH": "/usr/bin:/bin",
                   "LANG": "ko_KR.UTF-8"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "DBUS_SESSION_BUS_ADDRESS",
                     "XDG_RUNTIME_DIR"):
            if name in os.environ:
                cls.env[name] = os.environ[name]
        # An ordinary program of the same user: what the reader can see without the mend.
        cls.plain = subprocess.Popen(["/bin/cat"], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, env=cls.env)
        plain = {what: refused(cls.plain.pid, what) for what in ("mem", "environ")}
        if any(plain.values()):
            cls.plain.kill()
            cls.plain.wait()
            raise unittest.SkipTest("this system keeps even a plain program of the same user "
                                    "closed (%s): nothing to show here" % plain)

    @classmethod
    def tearDownClass(cls):
        cls.plain.stdin.close()
        cls.plain.wait()
        shutil.rmtree(cls.home, ignore_errors=True)

    def assert_closed(self, target):
        for what in ("mem", "environ"):
            self.assertEqual(refused(target.pid, what), "EACCES", what)
        self.assertEqual(core_limit(target.pid), ["0", "0"])

    def test_programs_that_hold_secrets_are_closed_to_the_same_user(self):
        starts = [
            ("the application's MCP role", lambda: Serving([PROGRAM, "mcp"], self.env)),
            ("the bridge", lambda: Serving(
                [BRIDGE, "mcp", "--connection", str(uuid.uuid4())], self.env)),
            ("the terminal client at its password prompt",
             lambda: AtPrompt([PROGRAM, "human", "list"], self.env)),
        ]
        for name, start in starts:
            with self.subTest(name):
                target = start()
                try:
                    self.assert_closed(target)
                finally:
                    target.close()


def make_user(home):
    """A system user of this run (dbus-daemon wants a name for the uid): name, uid."""
    name = "tmbl-closed-%d" % os.getpid()
    for _ in range(50):
        # 10: another program holds the password file's lock for a moment.
        code = subprocess.call(["useradd", "--system", "--no-create-home", "--home-dir", home,
                                "--shell", "/usr/sbin/nologin", "--user-group", name])
        if code != 10:
            break
        time.sleep(0.2)
    if code != 0:
        raise RuntimeError("useradd failed with %d" % code)
    return name, pwd.getpwnam(name).pw_uid


def remove_user(name):
    for _ in range(50):
        if subprocess.call(["userdel", name]) != 10:
            return
        time.sleep(0.2)


def as_another_user():
    """Root reads everything: start this test again as an ordinary user with a home of its
    own, the programs copied where that user may run them."""
    work = tempfile.mkdtemp(prefix="tmbl-closed-user-")
    os.chmod(work, 0o755)
    user, uid = make_user(work)
    try:
        programs = []
        for program in (PROGRAM, BRIDGE):
            copy = os.path.join(work, os.path.basename(program))
            shutil.copy(program, copy)
            programs.append(copy)
        script = os.path.join(work, os.path.basename(__file__))
        shutil.copy(os.path.abspath(__file__), script)
        for root, dirs, files in os.walk(work):
            for name in dirs + files:
                os.chown(os.path.join(root, name), uid, uid)
        os.chown(work, uid, uid)
        env = {"PATH": "/usr/bin:/bin", "HOME": work, "TMPDIR": work}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        if "LSAN_OPTIONS" in env:
            # The suppressions file must be readable by that user too.
            opts = []
            for opt in env["LSAN_OPTIONS"].split(":"):
                if opt.startswith("suppressions="):
                    supp = os.path.join(work, "lsan.supp")
                    shutil.copy(opt.split("=", 1)[1], supp)
                    os.chown(supp, uid, uid)
                    opt = "suppressions=" + supp
                opts.append(opt)
            env["LSAN_OPTIONS"] = ":".join(opts)
        # The terminal client opens the vault's journal, whose key lives in the Secret
        # Service: a session bus and an unlocked keyring of that user's own.
        keyring = os.path.join(work, "keyring")
        runtime = os.path.join(work, "runtime")
        for path in (keyring, runtime):
            os.mkdir(path, 0o700)
            os.chown(path, uid, uid)
        env["XDG_RUNTIME_DIR"] = runtime
        inner = ('echo -n ci | XDG_DATA_HOME="$1" gnome-keyring-daemon --unlock '
                 '--components=secrets >/dev/null 2>&1 && gdbus wait --session '
                 'org.freedesktop.secrets || exit 1; shift; exec "$@"')
        return subprocess.call(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid,
                                "--clear-groups", "--", "dbus-run-session", "--", "sh", "-c",
                                inner, "sh", keyring, PYTHON, script] + programs,
                               env=env, cwd=work)
    finally:
        remove_user(user)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    PROGRAM, BRIDGE = (os.path.abspath(p) for p in sys.argv[1:3])
    if os.geteuid() == 0:
        sys.exit(as_another_user())
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    if result.wasSuccessful() and result.skipped and result.testsRun <= len(result.skipped):
        sys.exit(SKIP)
    sys.exit(0 if result.wasSuccessful() else 1)
