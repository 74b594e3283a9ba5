"""Helpers of the AI screen tests: a vault with one AI-enabled secret, the AI tab, clicks by
visible text, and a record of the commands the page sends."""
import json
import os

import app_driver as d

PASSWORD = "plum-Orbit-7-quiet-Lantern"

# Records every command the page sends, after the page's own transport has built it.
SPY = """
const handler = window.webkit.messageHandlers.tamberlyn;
if (!window.__sent) {
  window.__sent = [];
  // Held, so that the page keeps meeting this very object and its wrapped method.
  window.__handler = handler;
  const real = handler.postMessage.bind(handler);
  handler.postMessage = (message) => { window.__sent.push(JSON.parse(message)); return real(message); };
}
if (!window.__toasts) {
  // Toasts go away after a few seconds; the test reads every one that was shown.
  window.__toasts = [];
  new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) {
        if (node.classList?.contains('toast')) window.__toasts.push(node.textContent);
      }
    }
  }).observe(document.body, { childList: true, subtree: true });
}
return handler.postMessage !== undefined;
"""

CORE = "import('/assets/lib/core.js')"
VIEWS = "import('/assets/lib/views.js')"
AI = "import('/assets/screens/ai.js')"


def q(value):
    return json.dumps(value, ensure_ascii=False)


# The assistants' own executables inside their npm packages (npm's launchers need install
# scripts that the test set-up does not run).
NPM_CLIS = {
    "claude": ("@anthropic-ai", "claude-code-linux-x64", "claude"),
    "codex": ("@openai", "codex-linux-x64", "vendor", "x86_64-unknown-linux-musl", "bin", "codex"),
}


def app_env(peers=None):
    """A private home and the program's environment; with the npm peers, `claude` and `codex`
    on PATH (a folder of links in the home), kept offline. Returns the names put on PATH too."""
    home, env = d.private_home()
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/tamberlyn-test-bus"
    found = []
    if peers:
        folder = os.path.join(home, "npm-bin")
        os.makedirs(folder)
        for name, parts in NPM_CLIS.items():
            target = os.path.join(peers, "node_modules", *parts)
            if os.access(target, os.X_OK):
                os.symlink(target, os.path.join(folder, name))
                found.append(name)
        env["PATH"] = folder + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        env.update(DISABLE_AUTOUPDATER="1", CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC="1")
    return home, env, found


def create_vault(app, secret, label="Deploy token"):
    """A new vault holding one text field with AI access on; the page shows the vault."""
    app.wait_js("document.querySelector('#app')?.children.length > 0")
    kind, status = app.invoke("initialize_vault", {"password": PASSWORD, "displayName": "Tamberlyn"})
    assert kind == "ok", status
    kind, reply = app.invoke("add_data", {"field": {"label": label, "description": "", "value": secret,
                                                     "inputKind": "text", "aiEnabled": True}})
    assert kind == "ok", reply
    # Korean, the page's source language, whatever the machine's locale says.
    kind, reply = app.invoke("set_ui_language", {"value": "ko"})
    assert kind == "ok", reply
    app.run("return %s.then((m) => m.localizer.setLanguage('ko', document)).then(() => %s).then((v) => v.renderPage()).then(() => true);" % (CORE, VIEWS))
    app.wait_js("document.querySelector('.shell') !== null")
    assert app.run(SPY)
    kind, records = app.invoke("list_records")
    assert kind == "ok", records
    field = next(f for r in records for f in r["fields"] if f["label"] == label)
    return field


def spy(app):
    assert app.run(SPY)
    app.run("window.__sent.length = 0; return true;")


def sent(app, cmd):
    return [m["args"] for m in app.run("return window.__sent;") if m["cmd"] == cmd]


def open_ai_tab(app):
    app.run("""const item = [...document.querySelectorAll('.menu-item')].find((b) => b.textContent === 'AI');
               item.click(); return true;""")
    wait_tab(app)


def drawn(app):
    """How many times the AI tab has been drawn."""
    return int(app.run("return document.querySelector('.ai-tab')?.dataset.drawn ?? '0';"))


def wait_tab(app, after=0):
    """Waits until the AI tab has been drawn more often than `after`."""
    app.wait_js("Number(document.querySelector('.ai-tab')?.dataset.drawn ?? 0) > %d" % after)


def click(app, text, within="document", last=True):
    """Clicks the (last) visible button whose text is `text` inside the element `within`."""
    ok = app.run("""
        const [text, last] = arguments;
        const root = %s;
        const found = [...root.querySelectorAll('button')].filter((b) => b.textContent.trim() === text
            && !b.closest('[hidden]') && !b.disabled);
        const b = last ? found.at(-1) : found[0];
        if (!b) return false;
        b.click();
        return true;""" % within, text, last)
    assert ok, "no enabled button %r" % text


def texts(app, selector):
    return app.run("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);", selector)


def toasts(app):
    """Every toast shown since the spy was installed."""
    return app.run("return window.__toasts ?? [];")


def wait_toast(app, text):
    app.wait_js("(window.__toasts ?? []).includes(%s)" % q(text), describe=lambda: toasts(app))


def page_text(app):
    """Everything the page holds: its markup and the values of its inputs."""
    return app.run("""return document.documentElement.outerHTML + '\\n' +
        [...document.querySelectorAll('input, textarea')].map((e) => e.value).join('\\n');""")


def shot(app, shots, name):
    if shots:
        os.makedirs(shots, exist_ok=True)
        app.screenshot(os.path.join(shots, name))


def make_manual_connection(app, name):
    """Makes a connection by hand in the AI tab; returns its command line as shown."""
    app.run("document.querySelector('.ai-tab details:has(.manual-connect)').open = true; return true;")
    app.run("""const input = document.getElementById('manual-connection-name');
               input.value = arguments[0];
               input.closest('form').requestSubmit(); return true;""", name)
    app.wait_js("document.querySelector('.ai-tab .command-line') !== null")
    return app.run("return document.querySelector('.ai-tab .command-line').textContent;")
