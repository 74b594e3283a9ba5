"""Two devices pairing through their real windows: two copies of the program, each in a home of
its own, in the test's network namespace (tests/pair/private_network), where the receiving
device finds the offer over multicast DNS and connects over TCP. The link between them is slowed
to 32 kbit/s, so that a small vault, all of it handed to the offering device's kernel at once,
takes seconds to reach the receiver: Close on the offering device then must end the transfer on
both (the receiver keeps nothing, although the rest of the vault was already on its way) and
the offering window must say so.

Run as: private_network dbus-run-session -- with-xvfb python3 pairing_devices_test.py --program PATH
It is skipped (77) outside a namespace of its own: it shapes the namespace's loopback."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_driver as d  # noqa: E402
import ai_window as w  # noqa: E402

PROGRAM = None
ADDRESS = "10.77.0.1"
STOPPED = "내보내기를 멈췄습니다. 상대 기기는 금고를 받지 않았습니다."

# Files of the offered vault, made in the page: "OggS" and random bytes.
ADD_FILES = """
const [count, size] = arguments;
const core = await import('/assets/lib/core.js');
for (let n = 0; n < count; n += 1) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, Math.min(size, i + 65536)));
  bytes.set([0x4f, 0x67, 0x67, 0x53]);
  let text = '';
  for (let i = 0; i < size; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
  await core.call('add_media_from_bytes', { kind: 'file', label: 'recording ' + n, description: '',
    mediaType: 'audio/ogg', bytesBase64: btoa(text), target: {} });
}
return true;
"""


def in_own_namespace():
    return subprocess.run(["ip", "-4", "addr", "show", "dev", "tmbl0"], capture_output=True,
                          text=True).stdout.find(ADDRESS + "/24") >= 0


def shape_link():
    """Traffic from the namespace's address (both devices' pairing connection, not WebDriver's
    127.0.0.1) through a 32 kbit/s class on the loopback it runs over."""
    for command in (["tc", "qdisc", "add", "dev", "lo", "root", "handle", "1:", "htb", "default", "20"],
                    ["tc", "class", "add", "dev", "lo", "parent", "1:", "classid", "1:10", "htb",
                     "rate", "32kbit", "burst", "2kb"],
                    ["tc", "class", "add", "dev", "lo", "parent", "1:", "classid", "1:20", "htb",
                     "rate", "10gbit", "quantum", "200000"],
                    ["tc", "filter", "add", "dev", "lo", "parent", "1:", "protocol", "ip", "u32",
                     "match", "ip", "src", ADDRESS + "/32", "flowid", "1:10"]):
        subprocess.run(command, check=True)


class PairingDevicesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shape_link()
        cls.homes = []
        cls.apps = []
        for _ in range(2):
            home, env, _ = w.app_env()
            cls.homes.append(home)
            cls.apps.append(d.AppSession(PROGRAM, env))
        cls.offering, cls.receiving = cls.apps
        w.create_vault(cls.offering, "tmbl-pairing-secret-7Qe")
        assert cls.offering.run(ADD_FILES, 1, 24_000, timeout=None)
        for app in cls.apps:
            w.spy(app)

    @classmethod
    def tearDownClass(cls):
        for app in cls.apps:
            app.close()
        for home in cls.homes:
            shutil.rmtree(home, ignore_errors=True)

    def status(self, app):
        kind, status = app.invoke("vault_status")
        self.assertEqual(kind, "ok", status)
        return status

    def test_close_while_sending_ends_the_transfer_on_both_devices(self):
        a, b = self.offering, self.receiving
        self.assertFalse(self.status(b)["initialized"])
        # The receiving device has no vault: its first screen offers the transfer.
        b.wait_js("[...document.querySelectorAll('button')].some((x) => x.textContent === '다른 기기에서 불러오기')")

        a.run("""[...document.querySelectorAll('.menu-item')].find((x) => x.textContent === '백업').click(); return true;""")
        w.click(a, "이 금고 내보내기")
        a.wait_js("/^\\d{1,4}-[0-9A-Z]{8}$/.test(document.querySelector('dialog.pair-dialog[open] .pair-code')?.textContent ?? '')")
        code = a.run("return document.querySelector('dialog.pair-dialog[open] .pair-code').textContent;")

        w.click(b, "다른 기기에서 불러오기")
        b.wait_js("document.querySelector('dialog.pair-receive-dialog[open]')")
        mode = b.run("return document.querySelector('dialog.pair-receive-dialog[open] .pair-mode').textContent;")
        self.assertEqual(mode, "이 기기에는 금고가 없어 받은 금고가 이 기기의 금고가 됩니다.")
        b.run("""const [code, password] = arguments;
                 const d = document.querySelector('dialog.pair-receive-dialog[open]');
                 d.querySelector('.pair-code-input').value = code;
                 d.querySelector('input[type=password]').value = password;
                 d.querySelector('form').requestSubmit(); return true;""", code, w.PASSWORD)

        # The whole vault handed to the kernel, most of it still on the slow link: Close on the
        # offering device.
        a.wait_js("document.querySelector('dialog.pair-dialog[open] .pair-status')?.textContent === '금고를 보내는 중입니다… 100%'")
        self.assertEqual(a.run("return document.querySelector('dialog.pair-dialog[open] .pair-code').textContent;"), "")
        w.click(a, "닫기", "document.querySelector('dialog.pair-dialog[open]')")
        # The offering window says how it ended, with its dialog gone.
        w.wait_toast(a, STOPPED)
        self.assertIsNone(a.run("return document.querySelector('dialog[open]');"))

        # The receiving device got nothing and says the transfer failed, the code spent.
        b.wait_js("document.querySelector('dialog.pair-receive-dialog[open] .pair-failure')",
                  describe=lambda: [w.toasts(b), self.status(b)["initialized"]])
        failure = b.run("return document.querySelector('dialog.pair-receive-dialog[open] .pair-failure').textContent;")
        self.assertIn("상대 기기에서 내보내기를 멈췄습니다. 이 기기는 금고를 받지 않았습니다.", failure)
        self.assertIn("이 코드는 이제 쓸 수 없습니다.", failure)
        self.assertEqual(b.run("return document.querySelector('dialog.pair-receive-dialog[open] .pair-code-input').value;"), "")
        self.assertFalse(self.status(b)["initialized"])
        written = [name for _, _, names in os.walk(self.homes[1]) for name in names if name.startswith("vault.tmbl")]
        self.assertEqual(written, [])
        accepts = w.sent(b, "pair_accept")
        self.assertEqual(len(accepts), 1)
        self.assertEqual(w.sent(a, "pair_cancel")[-1]["transferId"], w.sent(a, "pair_start_offer")[-1]["transferId"])


if __name__ == "__main__":
    if "--program" in sys.argv and not in_own_namespace():
        print("not in a network namespace of its own: skipped")
        sys.exit(77)
    d.run_tests(globals())
