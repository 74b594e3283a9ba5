#!/usr/bin/env python3
"""The real Claude Code CLI registers the bridge and reports it connected.

In a private configuration folder whose .claude.json marks a test folder trusted, the CLI adds
the bridge as a user-scope stdio server, and `claude mcp list` run in that folder starts it,
speaks MCP to it and says it is connected; a second registration whose command line the bridge
refuses is reported as failed, so the check is not one that always passes. The CLI runs with
updates and other traffic off and little more than HOME in its environment, as hosts start it.

Usage: claude_mcp_test.py BRIDGE PEERS_DIR
Exit status: 0 passed, 1 failed, 77 the CLI is not installed (skipped).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

BRIDGE, PEERS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
CONNECTION = "0190f5f4-8a8e-7c6a-9f2d-3f1c2b4a5d6e"
WRAPPER = os.path.join(PEERS, "node_modules", "@anthropic-ai", "claude-code", "cli-wrapper.cjs")


def main():
    node = shutil.which("node")
    if not os.path.exists(WRAPPER) or node is None:
        print("skipped: the Claude Code CLI is not installed (the npm registry could not be reached)")
        return 77
    with tempfile.TemporaryDirectory(prefix="tmbl-claude-") as tmp:
        home = os.path.join(tmp, "home")
        config = os.path.join(home, "claude-config")
        project = os.path.join(tmp, "project")
        os.makedirs(config)
        os.makedirs(project)
        with open(os.path.join(config, ".claude.json"), "w", encoding="utf-8") as f:
            json.dump({"projects": {project: {"hasTrustDialogAccepted": True}}}, f)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "CLAUDE_CONFIG_DIR": config,
            "DISABLE_AUTOUPDATER": "1",
            "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
        }

        def claude(*args):
            p = subprocess.run([node, WRAPPER, *args], cwd=project, env=env, capture_output=True,
                               text=True, timeout=120)
            return p.returncode, p.stdout + p.stderr

        for name, command in (("tamberlyn", [BRIDGE, "mcp", "--connection", CONNECTION]),
                              ("refused", [BRIDGE, "mcp"])):
            code, out = claude("mcp", "add", "--scope", "user", "--transport", "stdio", name, "--",
                               *command)
            if code != 0:
                print("claude mcp add %s failed (%d):\n%s" % (name, code, out))
                return 1
        with open(os.path.join(config, ".claude.json"), encoding="utf-8") as f:
            servers = json.load(f).get("mcpServers", {})
        registered = servers.get("tamberlyn", {})
        if registered.get("command") != BRIDGE or registered.get("args") != [
                "mcp", "--connection", CONNECTION]:
            print("unexpected registration: %r" % servers)
            return 1

        code, out = claude("mcp", "list")
        lines = {l.split(":", 1)[0]: l for l in out.splitlines() if ":" in l}
        ok = (code == 0 and "Connected" in lines.get("tamberlyn", "")
              and "Connected" not in lines.get("refused", "Connected")
              and "Failed" in lines.get("refused", ""))
        print(out)
        if not ok:
            print("claude mcp list did not report the bridge connected and the refused one failed")
            return 1
        return 0


if __name__ == "__main__":
    sys.exit(main())
