// Moving a vault between devices, without the DOM: the typed code's form, what the dialogs
// say, the arguments of the pairing commands, and the three flows (offering, receiving,
// settling conflicts) over an injected command call. The screens in screens/pairing.js draw
// them. `call` rejects with the error to show (core.js's CommandError, or any error value).

import { folderName } from "./records.js";

export const OFFER_DONE_EVENT = "tamberlyn://pair-offer-done";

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

// The toast after a transfer or a merge, and the warning when the other device was not told.
// `tn` gives each count its number form.
export function pairSummary(reply, t, tn) {
  let text;
  if (reply?.adopted === true) {
    text = t("이 기기가 같은 금고에 참여했습니다.");
  } else {
    const parts = [];
    if (count(reply?.added)) parts.push(tn("{count}개 추가", reply.added));
    if (count(reply?.updated)) parts.push(tn("{count}개 갱신", reply.updated));
    if (count(reply?.removed)) parts.push(tn("{count}개 삭제", reply.removed));
    text = parts.length ? parts.join(", ") : t("바뀐 것이 없습니다.");
  }
  const warning = reply?.peer_notified === false ? t("금고를 불러왔지만 상대 기기에 완료를 알리지 못했습니다.") : null;
  return { text, warning };
}

const CONFLICT_KINDS = Object.freeze({
  field: "양쪽에서 이 데이터를 다르게 고쳤습니다.",
  field_deleted: "한쪽은 이 데이터를 고쳤고 다른 쪽은 지웠습니다.",
  record: "양쪽에서 이 그룹을 다르게 고쳤습니다.",
  record_deleted: "한쪽은 이 그룹을 고쳤고 다른 쪽은 지웠습니다.",
});
const FOLDER_CONFLICT = "양쪽에서 이 폴더 이름을 다르게 고쳤습니다.";

const side = (value) => (typeof value === "string" && value !== "" ? value : null);

// One row of the conflict dialog.
export function conflictView(conflict, t) {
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
  };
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

// What the offering dialog says for one "tamberlyn://pair-offer-done" payload.
export function offerDoneView(payload, t) {
  if (payload?.ok !== true) {
    return { ok: false, message: typeof payload?.message === "string" && payload.message !== "" ? payload.message : "불러오기가 끝나지 않았습니다.", warning: null };
  }
  return {
    ok: true,
    message: t(payload.adopted === true ? "상대 기기가 같은 금고에 참여했습니다." : "상대 기기가 이 금고의 변경을 가져갔습니다."),
    warning: payload.based === false
      ? t("상대 기기는 금고를 받았습니다. 기다리는 동안 이 금고가 바뀌거나 잠겨 변경 기준을 기록하지 못했습니다. 금고를 열고 다시 맞춰 주세요.")
      : null,
  };
}

// The offering side. `onChange(state)` hears every step: {phase: "preparing"}, {phase:
// "waiting", code}, {phase: "failed", error} (an error to show, or the event's raw message),
// {phase: "done", payload}. One session is one transfer id; "다시 시도" starts a new session.
export class OfferSession {
  constructor({ call, listen, newId, onChange }) {
    this.call = call;
    this.listen = listen;
    this.transferId = newId();
    this.onChange = onChange ?? (() => {});
    this.state = { phase: "preparing" };
    this.closed = false;
    this.unlisten = null;
  }

  set(state) {
    if (this.closed) return;
    this.state = state;
    this.onChange(state);
  }

  async start() {
    const transferId = this.transferId;
    this.unlisten = this.listen(OFFER_DONE_EVENT, (payload) => this.done(payload));
    this.set({ phase: "preparing" });
    try {
      await this.call("pair_prepare", { transferId });
      if (this.closed) return;
      const reply = await this.call("pair_start_offer", { transferId });
      // A fast ending may already have been heard.
      if (this.closed || this.state.phase !== "preparing") return;
      this.set({ phase: "waiting", code: typeof reply?.code === "string" ? reply.code : "" });
    } catch (error) {
      if (this.state.phase === "preparing") this.set({ phase: "failed", error });
    }
  }

  done(payload) {
    if (this.closed || payload?.transfer_id !== this.transferId) return;
    if (this.state.phase === "done" || this.state.phase === "failed") return;
    if (payload.ok === true) this.set({ phase: "done", payload });
    else this.set({ phase: "failed", error: offerDoneView(payload, (k) => k).message });
  }

  // The dialog closed: stop listening and end the transfer (a failure to end it is ignored).
  close() {
    if (this.closed) return;
    this.closed = true;
    this.unlisten?.();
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
// whether to try again. `alive()` turns false once the vault locked: nothing continues then.
export async function settleTransfer({ reply, call, ui, alive }) {
  let current = reply;
  const transferId = reply?.transfer_id;
  const forget = () => call("pair_forget", { transferId }).catch(() => {});
  for (;;) {
    if (!alive()) return;
    await ui.showOutcome(current);
    const conflicts = list(current?.conflicts);
    if (conflicts.length === 0 || !alive()) return;
    const choices = await ui.chooseConflicts(conflicts);
    if (!alive()) return;
    if (!choices) {
      await forget();
      return;
    }
    let next = null;
    while (next === null) {
      const password = await ui.askPassword();
      if (!alive()) return;
      if (password === null) {
        await forget();
        return;
      }
      try {
        next = (await call("pair_resolve", resolveArguments(transferId, conflicts, choices, password))) ?? {};
      } catch (error) {
        if (!alive()) return;
        if (!(await ui.offerRetry(error))) {
          await forget();
          return;
        }
      }
    }
    current = next;
  }
}
