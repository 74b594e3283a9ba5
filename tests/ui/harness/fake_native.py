"""A stand-in for the native command side, for driving the page in a real web view.
It keeps a vault in memory and answers the commands the vault screens call, with the
replies and error strings the real commands give."""
import json
import time
import uuid

MASK = "••••••••"


def vault_error(code, message, **extra):
    return json.dumps({"code": code, "message": message, **extra}, ensure_ascii=False)


def invalid(detail):
    return vault_error("invalid-request", "입력값이 유효하지 않습니다: " + detail)


LOCKED = vault_error("locked", "금고가 잠겨 있습니다")
# A few the real strength rule refuses as common.
COMMON_PASSWORDS = {"password1234", "qwertyuiop"}


class CommandFailed(Exception):
    pass


class FakeNative:
    def __init__(self, emit):
        self.emit = emit  # emit(event_name, payload)
        self.vault = None
        self.locked = True
        self.failures = 0
        self.deadline = 0.0
        self.lock_epoch = 0
        self.grants = {}
        self.calls = []
        self.clock = time.monotonic
        self.chatgpt_available = True  # the build pins a tunnel client release

    # --- helpers
    def status(self):
        open_ = self.vault is not None and not self.locked
        s = self.vault["settings"] if open_ else {}
        left = max(0.0, self.deadline - self.clock())
        return {
            "initialized": self.vault is not None,
            "locked": not open_,
            "vault_id": self.vault["id"] if self.vault else None,
            "auto_lock_seconds": 300 if self.vault else 0,
            "all_items_sort": s.get("all_items_sort", "default"),
            "ai_auto_approve": False,
            "new_fields_ai_enabled": s.get("new_fields_ai_enabled", False),
            "ui_language": s.get("ui_language", "system"),
            "lock_epoch": self.lock_epoch,
            "created_at_ms": self.vault["created"] if open_ else 0,
            "display_name": self.vault["name"] if open_ else None,
            "unlock_retry_after_seconds": int(-(-left // 1)),
        }

    def need_open(self):
        if self.vault is None or self.locked:
            raise CommandFailed(LOCKED)

    def field_view(self, f):
        shared = f["kind"] == "text" and f["shared"]
        return {
            "management_slot": 0, "ai_value_shared": f["shared"], "revision": f["revision"],
            "handle": f["handle"], "label": f["label"], "description": f["description"],
            "kind": f["kind"], "input_kind": f["input_kind"], "media_type": None,
            "ai_enabled": f["ai"], "has_value": f["value"] != "", "masked_value": MASK,
            "shared_value": f["value"] if shared else None, "updated_at_ms": f["updated"],
            "access_count": f["uses"],
        }

    def new_field(self, label, value, description="", ai=False, input_kind="text"):
        return {"handle": str(uuid.uuid4()), "revision": str(uuid.uuid4()), "label": label,
                "description": description, "value": value, "kind": "text", "input_kind": input_kind,
                "ai": ai, "shared": False, "updated": int(time.time() * 1000), "uses": 0}

    def find_field(self, handle):
        for r in self.vault["records"]:
            for f in r["fields"]:
                if f["handle"] == handle:
                    return r, f
        raise CommandFailed(vault_error("not-found", "요청한 정보를 찾을 수 없습니다"))

    def lock(self):
        if self.vault is not None and not self.locked:
            self.locked = True
            self.lock_epoch += 1
        self.grants.clear()
        self.emit("tamberlyn://vault-locked", None)

    # --- the entry point
    def call(self, cmd, args):
        self.calls.append((cmd, args))
        handler = getattr(self, "cmd_" + cmd, None)
        if handler is None:
            raise CommandFailed("unknown command " + cmd)
        return handler(**args)

    # --- commands
    def cmd_vault_status(self):
        return self.status()

    def cmd_initialize_vault(self, password, displayName):
        if self.vault is not None:
            raise CommandFailed(invalid("금고가 이미 초기화되었습니다"))
        if len(password) < 10:
            raise CommandFailed(invalid("마스터 비밀번호는 10자 이상이어야 합니다"))
        if password in COMMON_PASSWORDS:
            raise CommandFailed(invalid("흔히 쓰이는 비밀번호입니다. 다른 고유한 암호문구를 입력하세요"))
        folder = {"id": str(uuid.uuid4()), "name": "나의 폴더"}
        self.vault = {"id": str(uuid.uuid4()), "password": password, "name": displayName,
                      "created": int(time.time() * 1000), "folders": [folder], "records": [],
                      "settings": {"all_items_sort": "default", "ui_language": "system"}}
        self.locked = False
        return self.status()

    def cmd_unlock_vault(self, password):
        if self.vault is None:
            raise CommandFailed(vault_error("invalid-request", "지원하지 않거나 손상된 금고 형식입니다"))
        if not self.locked:
            return self.status()
        left = self.deadline - self.clock()
        if left > 0:
            raise CommandFailed(vault_error("unlock-throttled", "입력 시도가 반복되어 잠시 대기해야 합니다",
                                            retry_after_seconds=int(-(-left // 1))))
        if password != self.vault["password"]:
            self.failures += 1
            if self.failures >= 5:
                wait = [30, 60, 120][min(self.failures - 5, 2)] if self.failures < 8 else 300
                self.deadline = self.clock() + wait
                raise CommandFailed(vault_error("unlock-throttled", "입력 시도가 반복되어 잠시 대기해야 합니다",
                                                retry_after_seconds=wait))
            raise CommandFailed(vault_error("authentication-failed", "인증 또는 금고 무결성 검증에 실패했습니다"))
        self.failures = 0
        self.deadline = 0
        self.locked = False
        return self.status()

    def cmd_lock_vault(self):
        self.lock()
        return self.status()

    def cmd_list_records(self):
        self.need_open()
        return [{"id": r["id"], "label": r["label"], "folder_id": r["folder_id"], "standalone": r["standalone"],
                 "fields": [self.field_view(f) for f in r["fields"]], "icon": None,
                 "expanded": r.get("expanded", False)} for r in self.vault["records"]]

    def cmd_list_folders(self):
        self.need_open()
        return [dict(f) for f in self.vault["folders"]]

    def folder_for(self, folderId):
        if folderId is None:
            return self.vault["folders"][0]["id"] if self.vault["folders"] else None
        if not any(f["id"] == folderId for f in self.vault["folders"]):
            raise CommandFailed(invalid("폴더를 찾을 수 없습니다"))
        return folderId

    def cmd_add_data(self, field, folderId=None):
        self.need_open()
        folder = self.folder_for(folderId)
        f = self.new_field(field["label"], field["value"], field.get("description", ""), field.get("aiEnabled", False),
                           field.get("inputKind", "text"))
        rid = str(uuid.uuid4())
        self.vault["records"].append({"id": rid, "label": f["label"], "folder_id": folder, "standalone": True, "fields": [f]})
        return rid

    def cmd_add_record(self, label, fields, images=None, folderId=None, fromTemplate=None):
        self.need_open()
        if not label.strip():
            raise CommandFailed(invalid("레코드 이름을 확인하세요"))
        folder = self.folder_for(folderId)
        rid = str(uuid.uuid4())
        made = [self.new_field(x["label"], x["value"], x.get("description", ""), x.get("aiEnabled", False),
                               x.get("inputKind", "text")) for x in fields]
        self.vault["records"].append({"id": rid, "label": label, "folder_id": folder, "standalone": False, "fields": made})
        return rid

    def cmd_set_all_items_sort(self, value):
        self.need_open()
        self.vault["settings"]["all_items_sort"] = value

    def cmd_pick_backup_source(self, title, filterName):
        return "/home/user/old-vault.tmbl"

    def cmd_recover_backup_as_new_vault(self, source, password):
        # A backup of another password: the file's check fails, as the real command answers.
        raise CommandFailed(vault_error("authentication-failed", "인증 또는 금고 무결성 검증에 실패했습니다"))

    def cmd_desktop_preferences(self):
        # As this platform answers: device unlock is never offered.
        return {"autostart": False, "chatgpt_available": self.chatgpt_available, "device_unlock": False,
                "device_unlock_available": False, "installed": True}

    def cmd_set_ui_language(self, value):
        self.need_open()
        self.vault["settings"]["ui_language"] = value

    def cmd_request_reveal_grant(self, handle):
        self.need_open()
        self.find_field(handle)
        grant = str(uuid.uuid4())
        self.grants[grant] = handle
        return grant

    def cmd_reveal_text_with_grant(self, handle, grant):
        self.need_open()
        if self.grants.pop(grant, None) != handle:
            raise CommandFailed(vault_error("not-found", "요청한 정보를 찾을 수 없습니다"))
        return self.find_field(handle)[1]["value"]

    def cmd_revoke_reveal_grants(self):
        self.grants.clear()

    def cmd_set_field_ai_access(self, handle, enabled):
        self.need_open()
        f = self.find_field(handle)[1]
        if f["ai"] != enabled:
            f["ai"] = enabled
            f["revision"] = str(uuid.uuid4())
        return f["revision"]

    def cmd_set_field_ai_value_shared(self, handle, enabled, expected_revision):
        self.need_open()
        f = self.find_field(handle)[1]
        if f["revision"] != expected_revision:
            raise CommandFailed(invalid("정보가 변경되었습니다. 다시 확인하세요"))
        f["shared"] = enabled
        f["revision"] = str(uuid.uuid4())
        return f["revision"]

    def cmd_copy_secret(self, handle):
        self.need_open()
        self.find_field(handle)

    def cmd_delete_field(self, recordId, handle):
        self.need_open()
        for r in self.vault["records"]:
            if r["id"] == recordId:
                r["fields"] = [f for f in r["fields"] if f["handle"] != handle]
        self.vault["records"] = [r for r in self.vault["records"] if r["fields"] or not r["standalone"]]

    def cmd_search_fields(self, query, includeValues, cursor=None, limit=20):
        self.need_open()
        q = query.lower()
        hits = []
        for r in self.vault["records"]:
            for f in r["fields"]:
                by_value = includeValues and q in f["value"].lower()
                if q in f["label"].lower() or q in f["description"].lower() or by_value:
                    hits.append({"record_id": r["id"], "field_id": f["handle"],
                                 "value_match": by_value and q not in f["label"].lower()})
        return {"hits": hits[:limit], "total": len(hits), "complete": True, "cursor": str(uuid.uuid4())}

    def cmd_cancel_search(self, cursor):
        return None

    def cmd_add_folder(self, name):
        self.need_open()
        self.vault["folders"].append({"id": str(uuid.uuid4()), "name": name})

    def cmd_rename_folder(self, folderId, name):
        self.need_open()
        for f in self.vault["folders"]:
            if f["id"] == folderId:
                f["name"] = name

    def cmd_move_folder(self, folderId, position):
        self.need_open()
        folders = self.vault["folders"]
        moved = next(f for f in folders if f["id"] == folderId)
        folders.remove(moved)
        folders.insert(position, moved)

    def cmd_delete_folder(self, folderId, deleteContents):
        self.need_open()
        self.vault["folders"] = [f for f in self.vault["folders"] if f["id"] != folderId]
        first = self.vault["folders"][0]["id"]
        if deleteContents:
            self.vault["records"] = [r for r in self.vault["records"] if r["folder_id"] != folderId]
        for r in self.vault["records"]:
            if r["folder_id"] == folderId:
                r["folder_id"] = first

    def cmd_set_record_expanded(self, recordId, expanded):
        self.need_open()
        for r in self.vault["records"]:
            if r["id"] == recordId:
                r["expanded"] = expanded
