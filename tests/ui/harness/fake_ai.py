"""The AI commands of the stand-in native side: connections, pending requests, approvals, runs
and connection requests held in memory, answered in the real commands' JSON forms, so the
page's AI tab can be walked through states the window cannot reach without an assistant."""
import uuid

from fake_native import CommandFailed, FakeNative, invalid

NOT_AVAILABLE = "아직 사용할 수 없는 명령입니다: "
FINISHED = "승인 요청이 이미 끝났거나 만료되었습니다"


def open_ai_tab(host):
    """Starts the page on the unlocked vault the stand-in holds and opens the AI tab, drawn."""
    host.wait_started()
    host.wait("document.querySelector('#app')?.children.length > 0 && !document.getElementById('app').hidden")
    host.js("(import('/assets/lib/views.js').then((m) => m.renderPage()), true)")
    host.wait("!!document.querySelector('.shell')", "the vault view")
    host.js("([...document.querySelectorAll('.menu-item')].find((b) => b.textContent === 'AI').click(), true)")
    host.wait("Number(document.querySelector('.ai-tab')?.dataset.drawn ?? 0) > 0", "the AI tab")


class FakeAi(FakeNative):
    def __init__(self, emit):
        super().__init__(emit)
        self.connections = []
        self.pending = []
        self.approvals = []
        self.runs = []
        self.requests = []
        self.auto_approve = False
        self.tunnel_polls = 0
        self.call_waiting = False  # whether the assistant's call still waits for the answer

    def status(self):
        s = super().status()
        s["ai_auto_approve"] = self.auto_approve
        return s

    def need_connection(self, cid):
        for c in self.connections:
            if c["id"] == cid:
                return c
        raise CommandFailed(invalid("AI 연결을 확인하세요"))

    def cmd_ai_connections(self):
        self.need_open()
        return self.connections

    def cmd_ai_connection_requests(self):
        self.need_open()
        return self.requests

    def cmd_pending_ai_approvals(self):
        self.need_open()
        return self.pending

    def cmd_ai_approvals(self):
        self.need_open()
        return self.approvals

    def cmd_tool_run_logs(self):
        self.need_open()
        return self.runs

    def cmd_project_access(self):
        self.need_open()
        return []

    def cmd_ai_hosts_discover(self):
        self.need_open()
        return [
            {"kind": "claude_code", "name": "Claude Code", "location": "linux", "installed": True,
             "connection_id": next((c["id"] for c in self.connections if (c["host"] or {}).get("kind") == "claude_code"), None)},
            {"kind": "codex", "name": "Codex", "location": "linux", "installed": True, "connection_id": None},
            {"kind": "claude_desktop", "name": "Claude desktop app", "location": "linux", "installed": False, "connection_id": None},
        ]

    def cmd_resolve_ai_approval(self, id, approve, durationMs=None, once=None):
        self.need_open()
        request = next((r for r in self.pending if r["id"] == id), None)
        if request is None:
            raise CommandFailed(FINISHED)
        self.pending.remove(request)
        if approve:
            scope = ({"operation": "run", "tool": request["tool"]} if request["tool"]
                     else {"operation": "send", "origin": {"hosts": request["send"]["hosts"]}})
            self.approvals.append({"id": str(uuid.uuid4()), "field_id": request["field_id"], "record": request["record"],
                                   "field": request["field"], "scope": scope,
                                   "expires_at_ms": None if durationMs is None else 1_900_000_000_000,
                                   "active": True, "paused": False, "one_shot": bool(once), "auto": False})
        return {"call_waiting": self.call_waiting}

    def cmd_revoke_ai_grant(self, id):
        self.need_open()
        self.approvals = [g for g in self.approvals if g["id"] != id]
        return None

    def cmd_set_ai_auto_approve(self, enabled):
        self.need_open()
        self.auto_approve = enabled
        if not enabled:
            self.approvals = [g for g in self.approvals if not g["auto"]]
        return None

    def cmd_set_all_fields_ai_access(self, enabled):
        self.need_open()
        changed = 0
        for r in self.vault["records"]:
            for f in r["fields"]:
                if f["ai"] != enabled:
                    f["ai"] = enabled
                    f["revision"] = str(uuid.uuid4())
                    changed += 1
        return changed

    def cmd_chatgpt_status(self, id):
        self.need_open()
        self.need_connection(id)
        # The cloud connection comes up on the third look.
        self.tunnel_polls += 1
        up = self.tunnel_polls >= 3
        return {"running": True, "cloud_connected": up, "error": None, "configured": True,
                "tunnel_id": "tunnel_0123", "requests_received": 0}
