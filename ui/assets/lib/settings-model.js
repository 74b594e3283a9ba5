// Pure pieces of the settings screens: auto-lock choices, backup names and times, the external
// backup's default name, update texts, vault figures, the audit pager and the restore modes.
// Texts come back as catalog keys or translated through `t`.

export const AUTO_LOCK_CHOICES = Object.freeze([0, 60, 300, 900, 1800, 3600, 7200, 14400, 28800]);

// The offered choices: the fixed ones plus the vault's own value when it is not one of them.
export function autoLockChoices(current) {
  const choices = new Set(AUTO_LOCK_CHOICES);
  if (Number.isSafeInteger(current) && current >= 0) choices.add(current);
  return [...choices].sort((a, b) => a - b);
}

export function autoLockLabel(seconds, t) {
  if (seconds === 0) return t("사용 안 함");
  if (seconds < 60) return t("{n}초", { n: seconds });
  if (seconds < 3600) return t("{n}분", { n: Math.round(seconds / 60) });
  return t("{n}시간", { n: Math.round(seconds / 3600) });
}

const BACKUP_TIME = /^tamberlyn-(\d+)-/;

// Milliseconds written into an internal backup's name, or null for another name (an automatic
// "tamberlyn-before-…" backup, a legacy name).
export function backupTimeMs(name) {
  const match = BACKUP_TIME.exec(typeof name === "string" ? name : "");
  if (!match) return null;
  const ms = Number(match[1]);
  return Number.isSafeInteger(ms) ? ms : null;
}

// What a backup is shown as: its time in the page's locale, or its name.
export function backupLabel(name, formatTime) {
  const ms = backupTimeMs(name);
  return ms === null ? name : formatTime(ms);
}

// Names compared as strings, newest (greatest) first.
export function backupsNewestFirst(names) {
  return (Array.isArray(names) ? names.filter((n) => typeof n === "string") : [])
    .sort((a, b) => (a < b ? 1 : a > b ? -1 : 0));
}

// The save dialog's proposed name: the UTC time with ":" and "." made file-name safe.
export function defaultBackupFileName(date) {
  return "tamberlyn-" + date.toISOString().replace(/[:.]/g, "-") + ".tmbl";
}

// The catalog key of an update state's line, or null when nothing is shown.
export const UPDATE_STATE_TEXTS = Object.freeze({
  unavailable: "서명된 업데이트는 아직 준비 중입니다. 공식 다운로드에서 배포 상태를 확인하세요.",
  retry: "이전 업데이트 설치가 완료되지 않았습니다. 다시 시도하거나 공식 설치 파일을 실행하세요.",
  checking: "확인 중…",
  current: "최신 버전입니다.",
  ready: "새 버전이 준비되었습니다.",
  error: "업데이트를 확인하지 못했습니다. 현재 앱은 계속 사용할 수 있습니다.",
});

export function updateStateText(state) {
  return Object.hasOwn(UPDATE_STATE_TEXTS, state) ? UPDATE_STATE_TEXTS[state] : null;
}

export function updateVersionLine(status) {
  const current = typeof status?.current_version === "string" ? status.current_version : "";
  const next = typeof status?.version === "string" && status.version !== "" ? status.version : null;
  return "v" + current + (next ? " → v" + next : "");
}

export function canApplyUpdate(status) {
  return status?.available === true && (status.state === "ready" || status.state === "retry");
}

// Two replies show the same card when every member the card reads is equal.
export function sameUpdateStatus(a, b) {
  const keys = ["available", "automatic", "state", "current_version", "version"];
  return !!a && !!b && keys.every((k) => a[k] === b[k]);
}

export function vaultFigures(records, folders) {
  const list = Array.isArray(records) ? records : [];
  let fields = 0;
  let ai = 0;
  for (const record of list) {
    for (const field of Array.isArray(record?.fields) ? record.fields : []) {
      fields += 1;
      if (field?.ai_enabled === true) ai += 1;
    }
  }
  return {
    folders: Array.isArray(folders) ? folders.length : 0,
    groups: list.filter((r) => r && r.standalone !== true).length,
    fields,
    ai,
  };
}

export const AUDIT_PAGE_SIZE = 50;

export function auditPageCount(total, size = AUDIT_PAGE_SIZE) {
  return Math.max(1, Math.ceil(total / size));
}

// The entries of one page (1-based), newest first.
export function auditPage(entries, page, size = AUDIT_PAGE_SIZE) {
  const newest = (Array.isArray(entries) ? entries : []).slice().reverse();
  return newest.slice((page - 1) * size, page * size);
}

// The pager's page buttons: the first, the last and those within two of the current page,
// with "…" for every gap.
export function pagerItems(current, pages) {
  const shown = [];
  for (let p = 1; p <= pages; p += 1) {
    if (p === 1 || p === pages || Math.abs(p - current) <= 2) shown.push(p);
  }
  const items = [];
  for (const p of shown) {
    if (items.length && p - items[items.length - 1] > 1) items.push("…");
    items.push(p);
  }
  return items;
}

export const AUDIT_RESULT_TEXTS = Object.freeze({
  "ai-accept": "접수됨 · 완료 여부는 아직 확인되지 않았습니다.",
  "ai-dispatch": "전송 허가됨 · 목적지의 완료 응답은 아직 확인되지 않았습니다.",
});

export function auditResultText(result, t) {
  return Object.hasOwn(AUDIT_RESULT_TEXTS, result) ? t(AUDIT_RESULT_TEXTS[result]) : String(result ?? "");
}

// The access log in words: who acted and what happened, each entry's stored codes kept beside
// them as its detail.
const AUDIT_ACTION_WORDS = Object.freeze({
  create: "생성됨",
  unlock: "잠금 해제됨",
  lock: "잠김",
  read: "조회됨",
  reveal: "값 표시됨",
  copy: "복사됨",
  update: "변경됨",
  delete: "삭제됨",
  backup: "백업됨",
  restore: "복구됨",
  denied: "거부됨",
});

// Outcomes that say more than their action.
const AUDIT_OUTCOME_WORDS = Object.freeze({
  ...AUDIT_RESULT_TEXTS,
  failed: "실패",
  "ai-connect": "AI 연결 추가됨",
  "ai-connection-pending": "AI 연결 승인 대기",
  "ai-connection-approved": "AI 연결 승인됨",
  "ai-disconnect": "AI 연결 해제됨",
  "ai-grant": "사용 승인됨",
  "ai-grant-auto": "자동 승인됨",
  "ai-revoke": "승인 회수됨",
  "ai-tool-completed": "실행 완료",
  "ai-tool-failed": "실행 실패",
  "ai-send-completed": "대신 보내기 완료",
  "ai-send-failed": "대신 보내기 실패",
});

const actorKind = (actor) => String(actor ?? "").split(":")[0];

// `names` maps an entry's target (a connection's id, or the request id of a run) to the name of
// the AI connection it concerns. An assistant's entry names its connection when it is known.
export function auditEntryView(entry, names, t) {
  const target = String(entry?.target_handle ?? "");
  const name = names?.get(target) ?? null;
  const kind = actorKind(entry?.actor);
  let who = String(entry?.actor ?? "");
  if (kind === "user") who = t("사용자");
  else if (kind === "agent") who = name ?? t("AI 연결");
  else if (kind === "system") who = "Tamberlyn";
  const result = String(entry?.result ?? "");
  const action = String(entry?.action ?? "");
  let what = action;
  if (Object.hasOwn(AUDIT_OUTCOME_WORDS, result)) what = t(AUDIT_OUTCOME_WORDS[result]);
  else if (Object.hasOwn(AUDIT_ACTION_WORDS, action)) what = t(AUDIT_ACTION_WORDS[action]);
  // The user's entries about a connection say which one.
  if (kind !== "agent" && name !== null) what += " · " + name;
  return { who, what, detail: [entry?.actor, action, result].map((v) => String(v ?? "")).join(" · ") };
}

// The names `auditEntryView` looks up: connections by id, runs by their request id.
export function auditNames(connections, runs) {
  const names = new Map();
  for (const c of Array.isArray(connections) ? connections : []) {
    if (typeof c?.id === "string" && typeof c.client_name === "string") names.set(c.id, c.client_name);
  }
  for (const r of Array.isArray(runs) ? runs : []) {
    if (typeof r?.attempt_id === "string" && typeof r.client_name === "string") names.set(r.attempt_id, r.client_name);
  }
  return names;
}

// The file restore dialog's three modes.
export const RESTORE_MODES = Object.freeze({
  recover: Object.freeze({
    title: "백업 파일로 금고 가져오기",
    note: "백업 비밀번호와 무결성을 확인한 뒤 이 기기에 새 금고를 만듭니다. 원본 백업은 변경하지 않습니다. AI 연결·AI 접근·값 공개 권한은 모두 초기화됩니다. 백업 이후 변경한 내용은 복구되지 않으며, 이 백업이 최신인지는 확인할 수 없습니다.",
    currentPassword: false,
    command: "recover_backup_as_new_vault",
    dryRun: false,
    repliesStatus: true,
  }),
  external: Object.freeze({
    title: "외부 백업 가져오기",
    note: "같은 금고의 백업으로 현재 정보를 교체합니다. 복구 전 현재 금고의 암호화 사본을 이 PC에 자동 보관합니다. 보안 재설정 이전 백업은 빈 저장소에서 새 금고로 복구해야 합니다.",
    currentPassword: false,
    command: "restore_external_backup",
    dryRun: false,
    repliesStatus: false,
  }),
  damaged: Object.freeze({
    title: "외부 백업 가져오기",
    note: "현재 비밀번호와 백업 비밀번호를 모두 입력하세요. 현재 암호문과 남은 첨부는 교체 전에 별도 보관합니다. 이미 손상되거나 없는 파일은 보존본에서도 복구되지 않습니다.",
    currentPassword: true,
    command: "restore_damaged_vault",
    dryRun: true,
    repliesStatus: true,
  }),
});

// The arguments of a restore mode's command.
export function restoreArguments(mode, source, backupPassword, currentPassword, dryRun) {
  if (mode === "damaged") return { source, currentPassword, backupPassword, dryRun };
  return { source, password: backupPassword };
}

// Runs a restore mode's command: a mode with a dry run makes the real call only while
// `stillWanted()` holds afterwards (the dialog open, the page's state not cleared).
export async function runRestore(mode, call, { source, backupPassword, currentPassword = "", stillWanted }) {
  const spec = RESTORE_MODES[mode];
  if (spec.dryRun) {
    await call(spec.command, restoreArguments(mode, source, backupPassword, currentPassword, true));
    if (!stillWanted()) return { done: false, reply: null };
  }
  const reply = await call(spec.command, restoreArguments(mode, source, backupPassword, currentPassword, false));
  return { done: true, reply };
}

// The open dialog's title for a restore mode.
export function restoreDialogTitle(mode) {
  return mode === "recover" ? "백업 파일로 금고 가져오기" : "외부 암호화 백업 가져오기";
}

// The last part of a chosen path, for either separator.
export function chosenFileName(path) {
  const parts = String(path ?? "").split(/[\\/]/).filter((s) => s !== "");
  return parts.length ? parts[parts.length - 1] : String(path ?? "");
}
