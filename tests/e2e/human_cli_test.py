"""The terminal client (`tamberlyn human`) against a vault that the application core made: the
password read from the controlling terminal with echo off, the listing, reveal and export, the
refusals, every exit code of the client's table and its texts in the locale's language. The
export is read back by the application's own restore."""

import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_peers  # noqa: E402

PROGRAM = HOST = None
# Ends in a space: the client keeps trailing spaces, so typing it without one fails.
PASSWORD = "Vq7-lattice-ferrous-orbit-e2e-91 "
SECRET = "tmbl-cli-secret-Zq9-" + os.urandom(6).hex()

OPEN_FAILED = ("금고를 열지 못했습니다(앱이 실행 중이면 먼저 종료하고, 운영체제 보안 저장소를 "
               "확인하세요).\n")
UNLOCK_FAILED = "잠금 해제에 실패했습니다.\n"
UNREADABLE = "비밀번호 입력을 읽지 못했습니다.\n"
HANGUL = re.compile("[\u1100-\u11ff\u3130-\u318f\uac00-\ud7a3]")


def typed(text):
    return (text + "\n").encode()


def screen(run):
    return run.output.replace("\r\n", "\n")


class StoppableJob:
    """The client as a shell's foreground job on a pseudo-terminal: a session leader (the shell)
    puts it in a process group of its own, so a stop signal stops it (the kernel discards one
    sent to an orphaned group), and waits for it."""

    def __init__(self, program, args, env, stdout_file, timeout=120):
        self.deadline = time.monotonic() + timeout
        self.master, self.slave = os.openpty()
        self.output = b""
        pid_r, pid_w = os.pipe()
        go_r, go_w = os.pipe()
        self.shell = os.fork()
        if self.shell == 0:
            try:
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                job = os.fork()
                if job == 0:
                    os.setpgid(0, 0)
                    os.read(go_r, 1)  # in the foreground
                    for fd in (0, 1, 2):
                        os.dup2(self.slave, fd)
                    out = os.open(stdout_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
                    os.dup2(out, 1)
                    os.execve(program, [program] + list(args), env)
                os.setpgid(job, job)
                os.tcsetpgrp(self.slave, job)
                os.write(pid_w, b"%d\n" % job)
                os.write(go_w, b"x")
                _, status = os.waitpid(job, 0)
                os._exit(os.waitstatus_to_exitcode(status) & 0xff)
            finally:
                os._exit(127)
        os.close(pid_w)
        self.pid = int(os.read(pid_r, 32))
        os.close(pid_r)
        os.close(go_r)
        os.close(go_w)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            os.waitpid(self.shell, 0)
        except ChildProcessError:
            pass
        os.close(self.master)
        os.close(self.slave)

    def pump(self):
        ready, _, _ = select.select([self.master], [], [], 0.02)
        if ready:
            try:
                self.output += os.read(self.master, 65536)
            except OSError:
                pass

    def wait_for(self, condition, what):
        while not condition():
            if time.monotonic() > self.deadline:
                raise AssertionError("waited for %s; the terminal showed %r" % (what, self.output))
            self.pump()

    def prompt_shown(self):
        return cli_peers.PROMPTS[0] in self.output

    def echo(self):
        return bool(termios.tcgetattr(self.slave)[3] & termios.ECHO)

    def stopped(self):
        with open("/proc/%d/stat" % self.pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"

    def type(self, data):
        os.write(self.master, data)

    def wait(self):
        while True:
            done, status = os.waitpid(self.shell, os.WNOHANG)
            if done:
                self.pump()
                return os.waitstatus_to_exitcode(status)
            if time.monotonic() > self.deadline:
                raise AssertionError("no end; the terminal showed %r" % self.output)
            self.pump()


class HumanClient(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = cli_peers.PrivateHome()
        host = cli_peers.Host(HOST, cls.home)
        host.command("initialize_vault", {"password": PASSWORD, "displayName": "cli"})
        host.command("add_record", {"label": "Deploy", "fields": [
            {"label": "API key", "value": SECRET, "aiEnabled": True},
            {"label": "Notes", "value": ""}]})
        records = host.command("list_records")
        cls.record = records[0]["id"]
        cls.api_key = next(f["handle"] for f in records[0]["fields"] if f["label"] == "API key")
        cls.notes = next(f["handle"] for f in records[0]["fields"] if f["label"] == "Notes")
        # The application holds vault.lock: the client refuses at once.
        code, out, err = cli_peers.run_plain(PROGRAM, ["human", "status"], cls.home.env)
        cls.while_running = (code, out, err)
        host.close()

    @classmethod
    def tearDownClass(cls):
        cls.home.close()

    def human(self, args, answers=(), **kw):
        return cli_peers.run_tty(PROGRAM, ["human"] + args, self.home.env, answers, **kw)

    def test_status_needs_no_password_and_refuses_while_the_application_runs(self):
        self.assertEqual(self.while_running, (69, "", OPEN_FAILED))
        code, out, err = cli_peers.run_plain(PROGRAM, ["human", "status"], self.home.env)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, "초기화됨=true 잠김=true 자동잠금=0s\n")
        # A home without a vault yet.
        empty = cli_peers.PrivateHome()
        try:
            code, out, err = cli_peers.run_plain(PROGRAM, ["human", "status"], empty.env)
            self.assertEqual((code, out, err), (0, "초기화됨=false 잠김=true 자동잠금=0s\n", ""))
            self.assertEqual(os.stat(empty.vault_dir).st_mode & 0o777, 0o700)
            self.assertEqual(os.stat(os.path.join(empty.vault_dir, "vault.lock")).st_mode & 0o777,
                             0o600)
        finally:
            empty.close()

    def test_status_finds_the_session_bus_without_its_address(self):
        # A shell that lacks DBUS_SESSION_BUS_ADDRESS (a console login, su, a service): the bus
        # is found as the bridge finds it, at $XDG_RUNTIME_DIR/bus, else /run/user/<uid>/bus
        # (here a private /run/user in a mount namespace of its own), and with it the keyring
        # that holds the security journal's key.
        match = re.match(r"unix:path=([^,]+)", os.environ.get("DBUS_SESSION_BUS_ADDRESS", ""))
        if not match:
            self.skipTest("the session bus has no socket path to place elsewhere")
        bus = match.group(1)
        runtime = os.path.join(self.home.path, "runtime-dir")
        os.mkdir(runtime, 0o700)
        base = {k: v for k, v in self.home.env.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        status = [PROGRAM, "human", "status"]
        namespaced = subprocess.run(["unshare", "--mount", "/bin/true"]).returncode == 0
        uid = os.getuid()
        run_user = ("mount -t tmpfs -o mode=0755 tmpfs /run/user && mkdir -m 700 /run/user/%d"
                    " && ln -s \"$1\" /run/user/%d/bus && shift && exec \"$@\"" % (uid, uid))
        places = [("$XDG_RUNTIME_DIR/bus", dict(base, XDG_RUNTIME_DIR=runtime), status)]
        if namespaced:
            places.append(("/run/user/<uid>/bus", base,
                           ["unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                            run_user, "sh", bus] + status))
        try:
            # No bus there yet: the keyring is out of reach.
            code, out, err = cli_peers.run_plain(status[0], status[1:], places[0][1])
            self.assertEqual((code, out, err), (69, "", OPEN_FAILED))
            os.symlink(bus, os.path.join(runtime, "bus"))
            for name, env, argv in places:
                with self.subTest(name):
                    code, out, err = cli_peers.run_plain(argv[0], argv[1:], env)
                    self.assertEqual((code, out, err),
                                     (0, "초기화됨=true 잠김=true 자동잠금=0s\n", ""))
        finally:
            shutil.rmtree(runtime, ignore_errors=True)
        if not namespaced:
            self.skipTest("unshare --mount is not permitted: /run/user/<uid>/bus not tried")

    def test_list_reads_the_password_with_echo_off_and_shows_no_value(self):
        run = self.human(["list"], [typed(PASSWORD)], stdout_file=os.path.join(self.home.path, "o"))
        self.assertEqual(run.code, 0, run.output)
        self.assertEqual(run.prompts, 1)
        self.assertTrue(run.echo_restored)
        # The prompt, then only the line end the client writes itself: nothing typed shows.
        self.assertEqual(screen(run), "마스터 비밀번호: \n")
        self.assertEqual(run.stdout_file,
                         "[%s] Deploy (필드 2개)\n"
                         "  - API key · id=%s · 종류=text · AI=허용 · 값=있음\n"
                         "  - Notes · id=%s · 종류=text · AI=차단 · 값=없음\n"
                         % (self.record, self.api_key, self.notes))

    def test_password_line_endings_and_failures(self):
        out = os.path.join(self.home.path, "list-out")
        cases = [
            # CR LF reaches the client as typed when the terminal does not map CR.
            ("crlf", [(PASSWORD + "\r\n").encode()], termios.ICRNL, 0, ""),
            ("trailing space dropped", [typed(PASSWORD.rstrip())], 0, 77, UNLOCK_FAILED),
            ("wrong", [typed("not-the-password")], 0, 77, UNLOCK_FAILED),
            ("not utf-8", [b"\xff\xfe\n"], 0, 74, UNREADABLE),
            ("right again", [typed(PASSWORD)], 0, 0, ""),
        ]
        for name, answers, clear, code, message in cases:
            with self.subTest(name):
                run = self.human(["list"], answers, stdout_file=out, clear_iflag=clear)
                self.assertEqual(run.code, code, run.output)
                self.assertEqual(screen(run), "마스터 비밀번호: \n" + message)
                self.assertTrue(run.echo_restored)
                self.assertEqual(SECRET in run.stdout_file, False)

    def test_interrupt_at_the_prompt_leaves_echo_on(self):
        # Ctrl-C as typed: the line discipline interrupts the client while echo is off.
        run = self.human(["list"], [b"\x03"])
        self.assertEqual(run.prompts, 1)
        self.assertEqual(run.code, -signal.SIGINT, run.output)
        self.assertTrue(run.echo_restored)

    def test_stop_at_the_prompt_gives_the_shell_its_echo_until_continued(self):
        # Ctrl-Z as typed, with the client in a job of its own as a shell starts it: stopped, it
        # leaves the terminal echoing; continued, echo is off again and the password still works.
        out = os.path.join(self.home.path, "stop-out")
        with StoppableJob(PROGRAM, ["human", "list"], self.home.env, out) as job:
            job.wait_for(lambda: job.prompt_shown() and not job.echo(), "the prompt, echo off")
            job.type(b"\x1a")
            job.wait_for(job.stopped, "the client stopped")
            self.assertTrue(job.echo(), "echo is off while the client is stopped")
            os.kill(job.pid, signal.SIGCONT)
            job.wait_for(lambda: not job.stopped() and not job.echo(), "echo off again")
            job.type(typed(PASSWORD))
            code = job.wait()
            self.assertEqual(code, 0, job.output)
            self.assertTrue(job.echo())
        with open(out) as f:
            self.assertIn("] Deploy (필드 2개)\n", f.read())

    def test_no_controlling_terminal_is_an_input_error(self):
        for sub in (["list"], ["export", os.path.join(self.home.path, "never.tmbl")]):
            with self.subTest(sub[0]):
                code, out, err = cli_peers.run_plain(PROGRAM, ["human"] + sub, self.home.env)
                self.assertEqual((code, out), (74, ""))
                # No terminal to read from: the prompt's line is not ended.
                self.assertEqual(err, "마스터 비밀번호: " + UNREADABLE)
        self.assertFalse(os.path.exists(os.path.join(self.home.path, "never.tmbl")))

    def test_reveal_asks_twice_at_a_terminal(self):
        run = self.human(["reveal", self.api_key.upper()], [typed(PASSWORD), typed(PASSWORD)])
        self.assertEqual(run.code, 0, run.output)
        self.assertEqual(run.prompts, 2)
        self.assertEqual(screen(run), "마스터 비밀번호: \nreveal 확인 — 마스터 비밀번호 재입력: \n"
                         + SECRET + "\n")
        self.assertNotIn(PASSWORD.strip(), run.output)

        run = self.human(["reveal", self.api_key], [typed(PASSWORD), typed(PASSWORD + "x")])
        self.assertEqual(run.code, 77)
        self.assertTrue(screen(run).endswith("재인증 실패: reveal을 취소합니다.\n"), run.output)
        self.assertNotIn(SECRET, run.output)

        # An id that no field has.
        run = self.human(["reveal", "0190f5f4-8a8e-4c6a-9f2d-3f1c2b4a5d6e"],
                         [typed(PASSWORD), typed(PASSWORD)])
        self.assertEqual(run.code, 70)
        self.assertTrue(screen(run).endswith("필드를 reveal하지 못했습니다.\n"), run.output)

        # Wrong first entry: no second prompt.
        run = self.human(["reveal", self.api_key], [typed("wrong")])
        self.assertEqual((run.code, run.prompts), (77, 1))
        self.assertTrue(screen(run).endswith(UNLOCK_FAILED))

    def test_reveal_refuses_output_that_is_not_a_terminal(self):
        out = os.path.join(self.home.path, "reveal-out")
        run = self.human(["reveal", self.api_key], [typed(PASSWORD)], stdout_file=out)
        self.assertEqual((run.code, run.prompts), (77, 0))
        self.assertEqual(screen(run), "보안: reveal은 대화형 터미널에서만 허용됩니다.\n")
        self.assertEqual(run.stdout_file, "")
        code, out, err = cli_peers.run_plain(PROGRAM, ["human", "reveal", self.api_key],
                                             self.home.env)
        self.assertEqual((code, out, err), (77, "", "보안: reveal은 대화형 터미널에서만 허용됩니다.\n"))

    def test_export_writes_an_encrypted_copy_the_application_restores(self):
        absolute = os.path.join(self.home.path, "export-a.tmbl")
        out = os.path.join(self.home.path, "export-out")
        run = self.human(["export", absolute], [typed(PASSWORD)], stdout_file=out)
        self.assertEqual(run.code, 0, run.output)
        self.assertEqual(run.stdout_file, "암호화 무손실 내보내기 완료: %s\n" % absolute)
        with open(absolute, "rb") as f:
            exported = f.read()
        self.assertNotIn(SECRET.encode(), exported)
        self.assertEqual(os.stat(absolute).st_mode & 0o077, 0)

        # A relative path is taken from the current directory; an existing file is kept.
        run = self.human(["export", "export-b.tmbl"], [typed(PASSWORD)], stdout_file=out,
                         cwd=self.home.path)
        self.assertEqual(run.code, 0, run.output)
        relative = os.path.join(self.home.path, "export-b.tmbl")
        self.assertEqual(run.stdout_file, "암호화 무손실 내보내기 완료: %s\n" % relative)
        run = self.human(["export", absolute], [typed(PASSWORD)], stdout_file=out)
        self.assertEqual(run.code, 70)
        self.assertTrue(screen(run).endswith("무손실 내보내기에 실패했습니다\n"), run.output)
        with open(absolute, "rb") as f:
            self.assertEqual(f.read(), exported)

        # The application opens the export with the master password; every session the client
        # opened was closed by hand.
        host = cli_peers.Host(HOST, self.home)
        try:
            host.command("unlock_vault", {"password": PASSWORD})
            audit = host.command("list_audit")
            host.command("restore_external_backup", {"source": absolute, "password": PASSWORD})
            records = host.command("list_records")
        finally:
            host.close()
        self.assertEqual([r["label"] for r in records], ["Deploy"])
        events = sorted(audit, key=lambda e: e["sequence"])
        unlocks = [i for i, e in enumerate(events) if e["action"] == "unlock"]
        # The three exports' sessions, then the application's own one just now.
        self.assertGreaterEqual(len(unlocks), 4, audit)
        for start, end in zip(unlocks, unlocks[1:]):
            closes = [e for e in events[start:end] if e["action"] == "lock"]
            self.assertEqual([(e["target_handle"], e["result"]) for e in closes],
                             [("manual", "ok")], events[start:end])

    def test_refused_password_sources_and_usage(self):
        refused = "보안: 마스터 비밀번호는 argv·환경변수로 받지 않습니다. 대화형 프롬프트를 사용하세요.\n"
        usage = "사용법: tamberlyn human <status|list|reveal <id>|export <path>>\n"
        cases = [
            (["status"], {"TAMBERLYN_PW": ""}, 64, refused),
            (["list"], {"TAMBERLYN_PASSWORD": "x"}, 64, refused),
            (["status"], {"TAMBERLYN_MASTER_PASSWORD": "x"}, 64, refused),
            (["-P", "status"], {}, 64, refused),
            (["status", "--Password=x"], {}, 64, refused),
            (["list", "--MASTER-password"], {}, 64, refused),
            (["password=x"], {}, 64, refused),
            (["export", "--pass=x"], {}, 64, refused),
            # Not password options: usage errors because of the extra argument.
            (["status", "-pp"], {}, 64, usage),
            (["status", "--pass"], {}, 64, usage),
            ([], {}, 64, usage),
            (["STATUS"], {}, 64, usage),
            (["reveal", "123"], {}, 64, usage),
            (["reveal"], {}, 64, usage),
            (["export", ""], {}, 64, usage),
            (["list", "extra"], {}, 64, usage),
        ]
        for args, extra, code, message in cases:
            with self.subTest(args=args, env=extra):
                env = dict(self.home.env, **extra)
                self.assertEqual(cli_peers.run_plain(PROGRAM, ["human"] + args, env),
                                 (code, "", message))

    def test_texts_follow_the_locale(self):
        # What a person reads, per locale: the help's heading and one of its lines, the usage,
        # the status line, the prompt and the listing. Scripts' texts (ids, kinds) stay as they are.
        english = {
            "help": ("Usage:\n", "  tamberlyn --help                 Prints this help.\n"),
            "usage": "Usage: tamberlyn human <status|list|reveal <id>|export <path>>\n",
            "status": "initialized=true locked=true auto-lock=0s\n",
            "prompt": "Master password: ",
            "list": "[{r}] Deploy (2 fields)\n"
                    "  - API key · id={a} · kind=text · AI=allowed · value=set\n"
                    "  - Notes · id={n} · kind=text · AI=blocked · value=empty\n",
        }
        german = {
            "help": ("Verwendung:\n", "  tamberlyn --help                 Gibt diese Hilfe aus.\n"),
            "usage": "Verwendung: tamberlyn human <status|list|reveal <id>|export <pfad>>\n",
            "status": "initialisiert=true gesperrt=true automatische Sperre=0s\n",
            "prompt": "Master-Passwort: ",
            "list": "[{r}] Deploy (2 Felder)\n"
                    "  - API key · id={a} · Typ=text · KI=erlaubt · Wert=gesetzt\n"
                    "  - Notes · id={n} · Typ=text · KI=blockiert · Wert=leer\n",
        }
        korean = {
            "help": ("사용법:\n", "  tamberlyn --help                 이 도움말을 출력합니다.\n"),
            "usage": "사용법: tamberlyn human <status|list|reveal <id>|export <path>>\n",
            "status": "초기화됨=true 잠김=true 자동잠금=0s\n",
            "prompt": "마스터 비밀번호: ",
            "list": "[{r}] Deploy (필드 2개)\n"
                    "  - API key · id={a} · 종류=text · AI=허용 · 값=있음\n"
                    "  - Notes · id={n} · 종류=text · AI=차단 · 값=없음\n",
        }
        cases = [
            ({"LANG": "en_US.UTF-8"}, english),
            ({"LANG": "de_DE.UTF-8"}, german),
            ({"LANG": "ko_KR.UTF-8"}, korean),
            ({"LANG": "C"}, english),
            ({"LC_ALL": "POSIX", "LANG": "ko_KR.UTF-8"}, english),
            # A language without a catalog, and an empty LC_ALL passed over as setlocale does.
            ({"LANG": "sv_SE.UTF-8"}, english),
            ({"LC_ALL": "", "LC_MESSAGES": "de_DE.UTF-8", "LANG": "ko_KR.UTF-8"}, german),
        ]
        out = os.path.join(self.home.path, "lang-out")
        for locale, want in cases:
            with self.subTest(locale=locale):
                env = dict(self.home.env)
                env.pop("LANG")
                env.update(locale)
                seen = []

                code, help_text, err = cli_peers.run_plain(PROGRAM, ["--help"], env)
                self.assertEqual((code, err), (0, ""))
                self.assertTrue(help_text.startswith(want["help"][0]), help_text)
                self.assertIn(want["help"][1], help_text)
                seen.append(help_text)

                self.assertEqual(cli_peers.run_plain(PROGRAM, ["human"], env),
                                 (64, "", want["usage"]))
                self.assertEqual(cli_peers.run_plain(PROGRAM, ["human", "status"], env),
                                 (0, want["status"], ""))

                run = self.human_in(env, ["list"], [typed(PASSWORD)], out, want["prompt"])
                self.assertEqual(run.code, 0, run.output)
                self.assertEqual(screen(run), want["prompt"] + "\n")
                self.assertEqual(run.stdout_file, want["list"].format(
                    r=self.record, a=self.api_key, n=self.notes))
                seen += [run.output, run.stdout_file]
                if want is not korean:
                    for text in seen:
                        self.assertIsNone(HANGUL.search(text), text)

    def human_in(self, env, args, answers, stdout_file, prompt):
        return cli_peers.run_tty(PROGRAM, ["human"] + args, env, answers, stdout_file=stdout_file,
                                 prompts=[prompt.encode()])

    def test_unsafe_vault_directory_is_not_opened(self):
        other = cli_peers.PrivateHome()
        try:
            real = os.path.join(other.path, "elsewhere")
            os.makedirs(real)
            os.makedirs(os.path.dirname(other.vault_dir))
            os.symlink(real, other.vault_dir)
            code, out, err = cli_peers.run_plain(PROGRAM, ["human", "status"], other.env)
            self.assertEqual((code, out, err), (69, "", OPEN_FAILED))
            self.assertEqual(os.listdir(real), [])
        finally:
            other.close()


if __name__ == "__main__":
    PROGRAM, HOST = sys.argv[1], sys.argv[2]
    cli_peers.need_session_bus()
    unittest.main(argv=sys.argv[:1], verbosity=2)
