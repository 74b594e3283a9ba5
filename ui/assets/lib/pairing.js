// Moving a vault between devices, without the DOM: the typed code's form, what the dialogs
// say, the arguments of the pairing commands, and the three flows (offering, receiving,
// settling conflicts) over an injected command call. The screens in screens/pairing.js draw
// them. `call` rejects with the error to show (core.js's CommandError, or any error value).

import { folderName } from "./records.js";

export const OFFER_DONE_EVENT = "tamberlyn://pair-offer-done";
export const OFFER_PROGRESS_EVENT = "tamberlyn://pair-offer-progress";

// Failures the receiving device meets before it reached an offering device with the code: the
// code is not spent by them.
const CODE_FORM_TEXT = "불러오기 코드를 확인하세요";
const OFFER_NOT_FOUND_TEXT = "이 코드로 내보내는 기기를 찾지 못했습니다. 먼저 코드의 숫자와 글자가 상대 기기에 보이는 것과 같은지 확인하세요. 코드가 맞다면 두 기기를 같은 Wi-Fi에 연결하고, 게스트 Wi-Fi·VPN 대신 일반 Wi-Fi를 쓰고, 방화벽의 로컬 네트워크 접근을 허용하세요.";
const NETWORK_TEXT = "같은 Wi-Fi의 기기를 찾지 못했습니다. 두 기기에서 Tamberlyn를 열고 같은 Wi-Fi에 연결하세요. 게스트 Wi-Fi·VPN 대신 일반 Wi-Fi를 사용하고 방화벽의 로컬 네트워크 접근을 허용하세요.";
const UNSPENT_CODE = new Set([CODE_FORM_TEXT, OFFER_NOT_FOUND_TEXT, NETWORK_TEXT]);
// The master password typed with the code did not open the received vault.
const PASSWORD_TEXT = "마스터 비밀번호가 맞지 않습니다. 보내는 기기에서 새 코드를 받아 그 금고의 마스터 비밀번호와 함께 다시 적으세요.";
// Endings of an offer after which no new code is made on its own: the code ran out (the user
// asks for a new one), or the offer was cancelled here.
const CODE_EXPIRED_TEXT = "코드가 만료되었습니다. 다시 시도를 눌러 새 코드를 만드세요.";
const CANCELLED_TEXT = "불러오기를 취소했습니다";

const list = (value) => (Array.isArray(value) ? value : []);
const count = (value) => (Number.isSafeInteger(value) && value > 0 ? value : 0);

// The code as the offering device shows it: slot, "-", eight characters. A text that cannot be
// one stays as typed.
export function normalizePairCode(text) {
  const raw = String(text ?? "");
  const compact = raw.replace(/[-\s]/g, "");
  const match = /^(\d{1,4})([0-9A-Za-z]{8})$/.exec(compact);
  if (!match || Number(match[1]) === 0) return raw;
  const letters = match[2].toUpperCase().replace(/[IL]/g, "1").replace(/O/g, "0").replace(/U/g, "V");
  return String(Number(match[1])) + "-" + letters;
}

// The counts of a merge, "{count}개 추가" and so on for the non-zero ones, or null.
function countsText(reply, tn) {
  const parts = [];
  if (count(reply?.added)) parts.push(tn("{count}개 추가", reply.added));
  if (count(reply?.updated)) parts.push(tn("{count}개 갱신", reply.updated));
  if (count(reply?.removed)) parts.push(tn("{count}개 삭제", reply.removed));
  return parts.length ? parts.join(", ") : null;
}

// The toast after a transfer or a merge, and the warning when the other device was not told.
// `tn` gives each count its number form. Conflicts left open are counted instead of saying
// that nothing changed.
export function pairSummary(reply, t, tn) {
  let text;
  if (reply?.adopted === true) {
    text = t("이 기기가 같은 금고에 참여했습니다.");
  } else {
    const open = list(reply?.conflicts).length;
    text = countsText(reply, tn) ?? (open ? tn("양쪽에서 바뀐 것 {count}개를 골라야 합니다.", open) : t("바뀐 것이 없습니다."));
  }
  const warning = reply?.peer_notified === false
    ? t("상대 기기에 결과를 알리지 못했습니다. 상대 기기에는 불러오기가 끝나지 않은 것으로 보일 수 있습니다.")
    : null;
  return { text, warning };
}

// What the receiving dialog keeps when it opens again after a failed accept: the code only
// while no offering device was reached with it (it is spent otherwise), the password unless it
// was what failed.
export function receiveRetry(error, typed, secret) {
  const raw = typeof error?.raw === "string" ? error.raw : typeof error === "string" ? error : "";
  const spent = !UNSPENT_CODE.has(raw);
  return { code: spent ? "" : String(typed ?? ""), password: raw === PASSWORD_TEXT ? "" : String(secret ?? ""), spent };
}

// What the receiving dialog says it will do with the vault it gets.
export function receiveModeText(status, t) {
  return status?.initialized === true
    ? t("받은 금고를 이 기기의 금고에 합칩니다. 같은 금고여야 하며, 합치기 전에 이 기기의 금고를 백업합니다.")
    : t("이 기기에는 금고가 없어 받은 금고가 이 기기의 금고가 됩니다.");
}

const CONFLICT_KINDS = Object.freeze({
  field: "양쪽에서 이 데이터를 다르게 고쳤습니다.",
  field_deleted: "한쪽은 이 데이터를 고쳤고 다른 쪽은 지웠습니다.",
  record: "양쪽에서 이 그룹을 다르게 고쳤습니다.",
  record_deleted: "한쪽은 이 그룹을 고쳤고 다른 쪽은 지웠습니다.",
});
const FOLDER_CONFLICT = "양쪽에서 이 폴더 이름을 다르게 고쳤습니다.";

const side = (value) => (typeof value === "string" && value !== "" ? value : null);

// How a side last changed the item, with its time when known; never its value.
const CHANGE_AT = Object.freeze({ edited: "{when}에 고침", renamed: "{when}에 이름을 바꿈", deleted: "{when}에 지움" });
const CHANGE = Object.freeze({ edited: "고침", renamed: "이름을 바꿈", deleted: "지움" });

function changeText(change, at, t, formatTime) {
  const kind = Object.hasOwn(CHANGE, change) ? change : "edited";
  return Number.isSafeInteger(at) && at > 0 ? t(CHANGE_AT[kind], { when: formatTime(at) }) : t(CHANGE[kind]);
}

// One row of the conflict dialog. `formatTime(ms)` writes a time as the page's language does.
export function conflictView(conflict, t, formatTime = (ms) => new Date(ms).toISOString()) {
  const kind = Object.hasOwn(CONFLICT_KINDS, conflict?.kind) ? CONFLICT_KINDS[conflict.kind] : FOLDER_CONFLICT;
  const named = (value) => (value !== null && kind === FOLDER_CONFLICT ? folderName(value, t) : value);
  const here = named(side(conflict?.here));
  const there = named(side(conflict?.there));
  return {
    id: String(conflict?.id ?? ""),
    name: here ?? there ?? t("이름 없는 항목"),
    kindText: t(kind),
    here: here ?? t("(지움)"),
    there: there ?? t("(지움)"),
    hereChange: changeText(conflict?.here_change, conflict?.here_at, t, formatTime),
    thereChange: changeText(conflict?.there_change, conflict?.there_at, t, formatTime),
  };
}

// The items that conflicts left open concern (folder ids, record ids, field handles).
export function openConflictIds(conflicts) {
  return new Set(list(conflicts).map((c) => String(c?.id ?? "")).filter((id) => id !== ""));
}

// pair_resolve's arguments: every listed conflict with the side chosen for it ("here" unless
// "there" was picked).
export function resolveArguments(transferId, conflicts, choices, password) {
  return {
    transferId,
    choices: list(conflicts).map((c) => [c.id, choices?.get?.(c.id) === "there" ? "there" : "here"]),
    password,
  };
}

// What the offering dialog says for one "tamberlyn://pair-offer-done" payload: the same counts
// as the receiving device shows, and no change claimed where it took none.
export function offerDoneView(payload, t, tn) {
  if (payload?.ok !== true) {
    return { ok: false, message: typeof payload?.message === "string" && payload.message !== "" ? payload.message : "불러오기가 끝나지 않았습니다.", detail: null, warning: null };
  }
  let message;
  let detail = null;
  if (payload.adopted === true) {
    message = t("상대 기기가 같은 금고에 참여했습니다.");
  } else {
    detail = countsText(payload, tn);
    message = t(detail ? "상대 기기가 이 금고의 변경을 가져갔습니다." : "상대 기기에는 가져갈 변경이 없었습니다.");
    if (count(payload.conflicts)) {
      const open = tn("양쪽에서 바뀐 것 {count}개는 상대 기기에서 고릅니다.", payload.conflicts);
      detail = detail ? `${detail} · ${open}` : open;
    }
  }
  return {
    ok: true,
    message,
    detail,
    warning: payload.based === false
      ? t("상대 기기는 금고를 받았습니다. 기다리는 동안 이 금고가 바뀌거나 잠겨 변경 기준을 기록하지 못했습니다. 금고를 열고 다시 맞춰 주세요.")
      : null,
  };
}

// The offering dialog after a failed ending: a new code at once (the spent one is never shown
// again), except after the code ran out or the offer was cancelled here.
export function offerRenews(payload) {
  if (!payload || payload.ok === true) return false;
  return payload.message !== CODE_EXPIRED_TEXT && payload.message !== CANCELLED_TEXT;
}

// What the window says when an offer whose dialog was closed mid-transfer ends.
export function offerEndedText(payload, t, tn) {
  if (payload?.ok === true) return { kind: "ok", text: offerDoneView(payload, t, tn).message };
  if (payload?.message === CANCELLED_TEXT) {
    return { kind: "ok", text: t("내보내기를 멈췄습니다. 상대 기기는 금고를 받지 않았습니다.") };
  }
  return { kind: "error", text: offerDoneView(payload, t, tn).message };
}

// How far a connected offer is, for its dialog.
export function offerProgressText(state, t) {
  if (state?.phase === "opening") return t("상대 기기가 받은 금고를 여는 중입니다.");
  const total = Number.isSafeInteger(state?.total) && state.total > 0 ? state.total : 0;
  const sent = Number.isSafeInteger(state?.sent) && state.sent > 0 ? Math.min(state.sent, total) : 0;
  return t("금고를 보내는 중입니다… {percent}%", { percent: total ? Math.floor((sent * 100) / total) : 0 });
}

// The offering side. `onChange(state)` hears every step: {phase: "preparing"}, {phase:
// "waiting", code}, {phase: "sending" | "opening", sent, total} once a receiving device is
// connected, {phase: "failed", error, payload} (an error to show, or the event's raw message,
// and the event's payload when the ending came from it), {phase: "done", payload}. One session
// is one transfer id. `onEndedAfterClose(payload)` hears the ending of a transfer whose dialog
// was closed while it was connected.
export class OfferSession {
  constructor({ call, listen, newId, onChange, onEndedAfterClose }) {
    this.call = call;
    this.listen = listen;
    this.transferId = newId();
    this.onChange = onChange ?? (() => {});
    this.onEndedAfterClose = onEndedAfterClose ?? (() => {});
    this.state = { phase: "preparing" };
    this.closed = false;
    this.closedMidway = false;
    this.unlisten = [];
  }

  set(state) {
    if (this.closed) return;
    this.state = state;
    this.onChange(state);
  }

  async start() {
    const transferId = this.transferId;
    this.unlisten = [
      this.listen(OFFER_DONE_EVENT, (payload) => this.done(payload)),
      this.listen(OFFER_PROGRESS_EVENT, (payload) => this.progress(payload)),
    ];
    this.set({ phase: "preparing" });
    try {
      await this.call("pair_prepare", { transferId });
      if (this.closed) return;
      const reply = await this.call("pair_start_offer", { transferId });
      // A fast ending may already have been heard.
      if (this.closed || this.state.phase !== "preparing") return;
      this.set({ phase: "waiting", code: typeof reply?.code === "string" ? reply.code : "" });
    } catch (error) {
      if (this.state.phase === "preparing") this.set({ phase: "failed", error, payload: null });
    }
  }

  progress(payload) {
    if (this.closed || payload?.transfer_id !== this.transferId) return;
    if (!["waiting", "sending", "opening"].includes(this.state.phase)) return;
    this.set({ phase: payload.stage === "opening" ? "opening" : "sending", sent: payload.sent, total: payload.total });
  }

  done(payload) {
    if (payload?.transfer_id !== this.transferId) return;
    if (this.closed) {
      if (!this.closedMidway) return;
      this.closedMidway = false;
      this.stopListening();
      this.onEndedAfterClose(payload);
      return;
    }
    if (this.state.phase === "done" || this.state.phase === "failed") return;
    if (payload.ok === true) this.set({ phase: "done", payload });
    else this.set({ phase: "failed", error: offerDoneView(payload, (k) => k, (k) => k).message, payload });
  }

  stopListening() {
    for (const stop of this.unlisten) stop?.();
    this.unlisten = [];
  }

  // The dialog closed: end the transfer (a failure to end it is ignored). A transfer that had a
  // receiving device connected keeps being heard until it ends, so the window can say how.
  close() {
    if (this.closed) return;
    this.closedMidway = this.state.phase === "sending" || this.state.phase === "opening";
    this.closed = true;
    if (!this.closedMidway) this.stopListening();
    Promise.resolve()
      .then(() => this.call("pair_cancel", { transferId: this.transferId }))
      .catch(() => {});
  }
}

// The receiving side: one accept per session. `accept` answers {kind: "ended"} for an empty
// code, {kind: "result", reply}, {kind: "error", error}, or {kind: "cancelled"} when the user
// closed the waiting dialog first.
export class ReceiveSession {
  constructor({ call, newId }) {
    this.call = call;
    this.transferId = newId();
    this.waiting = false;
    this.cancelled = false;
  }

  async accept(typedCode, password) {
    const code = normalizePairCode(String(typedCode ?? "").trim()).trim();
    if (code === "") return { kind: "ended" };
    const transferId = this.transferId;
    this.waiting = true;
    try {
      await this.call("pair_prepare", { transferId });
      if (this.cancelled) return { kind: "cancelled" };
      const reply = await this.call("pair_accept", { transferId, code, password });
      return { kind: "result", reply };
    } catch (error) {
      return this.cancelled ? { kind: "cancelled" } : { kind: "error", error };
    } finally {
      this.waiting = false;
    }
  }

  // Only while the accept has not answered: afterwards the transfer stays current for the
  // conflict choices.
  cancel() {
    if (!this.waiting || this.cancelled) return;
    this.cancelled = true;
    this.call("pair_cancel", { transferId: this.transferId }).catch(() => {});
  }
}

// After a transfer or a merge: show the outcome, then settle conflicts for as long as a merge
// leaves some. `ui` draws: showOutcome(reply) (awaited), chooseConflicts(conflicts) → Map of
// id → "here" | "there", or null for "나중에"; askPassword() → text or null; offerRetry(error) →
// whether to try again; leftOpen(reply) hears conflicts that stay open (put off, or not settled
// yet), and leftOpen(null) that none is left. `alive()` turns false once the vault locked:
// nothing continues then. Conflicts not answered stay open on this device (the transfer is not
// forgotten) until they are answered or another merge replaces them, across locks.
export async function settleTransfer({ reply, call, ui, alive }) {
  let current = reply;
  const transferId = reply?.transfer_id;
  const leftOpen = (value) => ui.leftOpen?.(value);
  for (;;) {
    if (!alive()) return;
    await ui.showOutcome(current);
    const conflicts = list(current?.conflicts);
    if (conflicts.length === 0) {
      leftOpen(null);
      return;
    }
    if (!alive()) return;
    const choices = await ui.chooseConflicts(conflicts);
    if (!alive()) return;
    if (!choices) {
      leftOpen(current);
      return;
    }
    let next = null;
    while (next === null) {
      const password = await ui.askPassword();
      if (!alive()) return;
      if (password === null) {
        leftOpen(current);
        return;
      }
      try {
        next = (await call("pair_resolve", resolveArguments(transferId, conflicts, choices, password))) ?? {};
      } catch (error) {
        if (!alive()) return;
        if (!(await ui.offerRetry(error))) {
          leftOpen(current);
          return;
        }
      }
    }
    current = next;
  }
}
