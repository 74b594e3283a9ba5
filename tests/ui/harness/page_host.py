"""Shows the page in a real WebKitGTK view, as the desktop host will: files from a secure
custom scheme, commands through a script message handler with replies, events evaluated
into the page. The native side is a stand-in (fake_native.FakeNative).

The view runs under whatever X display is set (tests use xvfb-run). Calls block while they
turn the GLib main loop, so a flow reads top to bottom."""
import argparse
import json
import mimetypes
import os
import subprocess
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
gi.require_version("JavaScriptCore", "4.1")
from gi.repository import Gio, GLib, Gtk, JavaScriptCore, WebKit2  # noqa: E402

from fake_native import CommandFailed, FakeNative  # noqa: E402

SCHEME = "tamberlyn"
ORIGIN = SCHEME + "://app"
TYPES = {".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css", ".html": "text/html",
         ".svg": "image/svg+xml", ".woff2": "font/woff2", ".json": "application/json"}

# Runs before any page script and reports every blocked load or inline code.
CSP_WATCH = """
document.addEventListener('securitypolicyviolation', (e) => {
  window.webkit.messageHandlers.csp.postMessage(JSON.stringify({
    directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample }));
});
"""


def page_test_arguments():
    """A page test's command line: --ui, the built fonts' --fonts when there are any, and --shots,
    the folder for its screenshots (made when missing)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--ui", required=True)
    parser.add_argument("--fonts")
    parser.add_argument("--shots", required=True)
    args = parser.parse_args()
    os.makedirs(args.shots, exist_ok=True)
    return args


class PageHost:
    def __init__(self, ui_dir, font_dir=None, width=1180, height=780, languages=("ko-KR",)):
        self.ui_dir = os.path.realpath(ui_dir)
        self.font_dir = os.path.realpath(font_dir) if font_dir else None
        self.csp_violations = []
        self.console = []
        self.native = FakeNative(self.emit)
        self.served = []
        self.held = {}  # command name -> list of (reply, answer) kept back until released
        self.holding = set()

        context = WebKit2.WebContext.new_ephemeral()
        context.set_preferred_languages(list(languages))
        context.register_uri_scheme(SCHEME, self.serve)
        security = context.get_security_manager()
        security.register_uri_scheme_as_secure(SCHEME)
        security.register_uri_scheme_as_cors_enabled(SCHEME)

        ucm = WebKit2.UserContentManager()
        ucm.register_script_message_handler_with_reply("tamberlyn", None)
        ucm.connect("script-message-with-reply-received::tamberlyn", self.on_command)
        ucm.register_script_message_handler("csp")
        ucm.connect("script-message-received::csp", self.on_csp)
        ucm.add_script(WebKit2.UserScript.new(CSP_WATCH, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                              WebKit2.UserScriptInjectionTime.START, None, None))

        self.view = WebKit2.WebView(web_context=context, user_content_manager=ucm)
        settings = self.view.get_settings()
        settings.set_enable_developer_extras(False)
        settings.set_enable_write_console_messages_to_stdout(True)
        self.window = Gtk.Window()
        self.window.set_default_size(width, height)
        self.window.add(self.view)
        self.window.show_all()
        self.loaded = False
        self.load_error = None
        self.view.connect("load-changed", self.on_load_changed)
        self.view.connect("load-failed", self.on_load_failed)
        self.view.connect("web-process-terminated", self.on_web_process_terminated)
        self.view.load_uri(ORIGIN + "/index.html")

    # --- loading
    def on_load_changed(self, _view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            self.loaded = True

    def on_load_failed(self, _view, _event, uri, error):
        self.load_error = "%s: %s" % (uri, error.message)
        return False

    def on_web_process_terminated(self, _view, reason):
        self.load_error = "the web process ended (%s)" % reason.value_nick
        self.loaded = True

    def wait_started(self):
        """Until the page has drawn its first screen. On a loaded machine WebKit's processes
        and the page's modules take long to come, so no deadline of our own: the load always
        ends, and one that failed, or a web process that ended, fails the test at once."""
        context = GLib.MainContext.default()
        while not self.loaded:
            context.iteration(True)
        while True:
            if self.load_error:
                raise AssertionError("the page did not load: " + self.load_error)
            if self.js("document.getElementById('app')?.children.length > 0"):
                return
            self.sleep(0.05)

    # --- serving
    def resolve(self, path):
        if path in ("", "/"):
            path = "/index.html"
        if self.font_dir and path.startswith("/assets/fonts/"):
            base, rel = self.font_dir, path[len("/assets/fonts/"):]
        else:
            base, rel = self.ui_dir, path.lstrip("/")
        full = os.path.realpath(os.path.join(base, rel))
        if not full.startswith(base + os.sep) or not os.path.isfile(full):
            return None
        return full

    def serve(self, request):
        path = request.get_path()
        self.served.append(path)
        full = self.resolve(path)
        if full is None:
            request.finish_error(GLib.Error.new_literal(Gio.io_error_quark(), "not found", Gio.IOErrorEnum.NOT_FOUND))
            return
        data = open(full, "rb").read()
        stream = Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data))
        response = WebKit2.URISchemeResponse.new(stream, len(data))
        kind = TYPES.get(os.path.splitext(full)[1], mimetypes.guess_type(full)[0] or "application/octet-stream")
        response.set_content_type(kind)
        request.finish_with_response(response)

    # --- the command channel
    def on_command(self, _ucm, value, reply):
        try:
            message = json.loads(value.to_string())
            result = ("ok", json.dumps(self.native.call(message["cmd"], message.get("args") or {}), ensure_ascii=False))
        except CommandFailed as e:
            result = ("error", str(e))
        except Exception as e:  # a fault of the stand-in itself
            result = ("error", "harness: %r" % e)
        if message.get("cmd") in self.holding:
            self.held.setdefault(message["cmd"], []).append((reply, value.get_context(), result))
        else:
            self.answer(reply, value.get_context(), result)
        return True

    @staticmethod
    def answer(reply, context, result):
        kind, text = result
        if kind == "ok":
            reply.return_value(JavaScriptCore.Value.new_string(context, text))
        else:
            reply.return_error_message(text)

    def hold(self, cmd):
        self.holding.add(cmd)

    def release(self, cmd):
        self.holding.discard(cmd)
        for reply, context, result in self.held.pop(cmd, []):
            self.answer(reply, context, result)

    def on_csp(self, _ucm, value):
        self.csp_violations.append(json.loads(value.to_string()))

    def emit(self, name, payload):
        detail = json.dumps({"event": name, "payload": payload}, ensure_ascii=False)
        script = 'window.dispatchEvent(new CustomEvent("tamberlyn-native-event", {detail: %s}));' % detail
        GLib.idle_add(lambda: (self.view.evaluate_javascript(script, -1, None, None, None, None, None), False)[1])

    # --- driving
    def pump(self, until, what="the page", note_after=10.0):
        """Turns the main loop until `until()`, however long a loaded machine takes (ctest's
        time-out ends a test that hangs); says on stderr what it still waits for after
        `note_after` seconds and at each doubling."""
        started = time.monotonic()
        context = GLib.MainContext.default()
        while not until():
            waited = time.monotonic() - started
            if waited > note_after:
                print("still waiting for %s after %.0f s" % (what, waited), file=sys.stderr, flush=True)
                note_after *= 2
            context.iteration(False) or time.sleep(0.005)

    def js(self, expression):
        box = {}

        def done(view, result):
            try:
                value = view.evaluate_javascript_finish(result)
                box["value"] = json.loads(value.to_json(0) or "null") if not value.is_undefined() else None
            except GLib.Error as e:
                box["error"] = e.message

        script = "(() => { return (%s); })()" % expression
        self.view.evaluate_javascript(script, -1, None, None, None, done)
        self.pump(lambda: box, "the page to answer " + expression[:80])
        if "error" in box:
            raise RuntimeError("%s\n  in: %s" % (box["error"], expression))
        return box["value"]

    def wait(self, condition, what=None, note_after=10.0):
        """Until `condition` is true in the page; no deadline of its own, as pump."""
        started = time.monotonic()
        while not self.js("!!(%s)" % condition):
            waited = time.monotonic() - started
            if waited > note_after:
                print("still waiting for %s after %.0f s" % (what or condition, waited), file=sys.stderr, flush=True)
                note_after *= 2
            self.sleep(0.05)

    def sleep(self, seconds):
        end = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while time.monotonic() < end:
            context.iteration(False) or time.sleep(0.005)

    # Real pointer clicks through the X server, so the page sees trusted events.
    def click(self, selector):
        x, y = self.js("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                       " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()"
                       % json.dumps(selector))
        ox, oy = self.view.get_window().get_origin()[1:]
        subprocess.run(["xdotool", "mousemove", str(ox + x), str(oy + y), "click", "1"], check=True)
        self.sleep(0.1)

    def focus_elsewhere(self):
        if not hasattr(self, "other"):
            self.other = Gtk.Window()
            self.other.set_default_size(200, 100)
            self.other.move(900, 600)
        self.other.show_all()
        self.other.present()
        self.sleep(0.2)

    def focus_back(self):
        if hasattr(self, "other"):
            self.other.hide()
        self.window.present()
        self.sleep(0.2)

    def shot(self, path):
        box = {}

        def done(view, result):
            box["surface"] = view.get_snapshot_finish(result)

        self.view.get_snapshot(WebKit2.SnapshotRegion.VISIBLE, WebKit2.SnapshotOptions.NONE, None, done)
        self.pump(lambda: box)
        box["surface"].write_to_png(path)
