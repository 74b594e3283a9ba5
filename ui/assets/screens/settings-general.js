// The general tab's cards after the language: auto-lock, launch at login and device unlock,
// updates, and the vault's figures.

import { button, clear, h, input } from "../lib/dom.js";
import {
  autoLockChoices, autoLockLabel, canApplyUpdate, sameUpdateStatus, updateStateText, updateVersionLine,
  vaultFigures,
} from "../lib/settings-model.js";
import {
  call, choose, closeDialog, guard, isLocked, labelled, openDialog, passwordInput, screenTimeout,
  state, t, toast, toastError,
} from "../lib/core.js";
import { renderPage } from "../lib/views.js";

const UPDATE_POLL_MS = 2_000;

function card(title, ...children) {
  return h("section", { class: "card settings-card" }, h("h2", {}, title), children);
}

function switchRow(label, { checked = false, disabled = false } = {}) {
  const box = input({ type: "checkbox", role: "switch", checked, disabled, "aria-label": label });
  return { box, el: h("label", { class: "switch" }, box, h("span", {}, label)) };
}

// --- Auto-lock.

function autoLockCard(context) {
  const current = Number(state.status?.auto_lock_seconds ?? 0);
  const select = h("select", { "aria-label": t("자동 잠금") },
    autoLockChoices(current).map((s) => h("option", { value: String(s), selected: s === current }, autoLockLabel(s, t))));
  let shown = String(current);
  select.addEventListener("change", async () => {
    const g = guard();
    const seconds = Number(select.value);
    select.disabled = true;
    try {
      await call("set_auto_lock", { seconds });
      if (!g.ui()) return;
      if (state.status) state.status.auto_lock_seconds = seconds;
      shown = select.value;
      toast(t("자동 잠금 시간을 변경했습니다."));
    } catch (error) {
      select.value = shown;
      if (g.ui()) toastError(error);
    } finally {
      select.disabled = false;
    }
  });
  return card(t("자동 잠금"),
    h("div", { class: "row" }, select, button(t("지금 잠그기"), { class: "btn", onclick: () => context?.lockNow?.() })));
}

// --- Launch at login and device unlock.

// A two-step change: the dry run, then the real call unless the page moved on meanwhile.
async function twoStep(command, args, stillWanted) {
  await call(command, { ...args, dryRun: true });
  if (!stillWanted()) return false;
  await call(command, { ...args, dryRun: false });
  return true;
}

function desktopCard() {
  const body = h("div", { class: "desktop-prefs" }, h("p", { class: "hint" }, t("확인 중…")));
  const section = card(t("자동 시작과 잠금 해제"), body);
  const g = guard();
  let dialog = null;

  const turnOffDeviceUnlock = async () => {
    try {
      await twoStep("set_device_unlock", { enabled: false, password: "" }, g.ui);
    } catch (error) {
      if (g.ui()) toastError(error);
    }
  };

  // Reads the preferences and draws them; `afterFailure` marks a read after a failed change.
  const load = async ({ afterFailure = false } = {}) => {
    let prefs;
    try {
      prefs = await call("desktop_preferences");
    } catch (error) {
      if (!g.ui() || !section.isConnected) return;
      if (afterFailure) {
        draw(null);
        return;
      }
      clear(body);
      body.append(
        h("p", { class: "error-text" }, error.message),
        button(t("기기 자동 열기 끄기"), { class: "btn", onclick: async () => {
          await turnOffDeviceUnlock();
          if (g.ui()) load();
        } }));
      return;
    }
    if (g.ui() && section.isConnected) draw(prefs);
  };

  const failed = async (error) => {
    if (!g.ui()) return;
    toastError(error);
    await load({ afterFailure: true });
  };

  // `prefs` null: the state after a failed change could not be read back.
  const draw = (prefs) => {
    clear(body);
    const uncertain = prefs === null;
    const installed = prefs?.installed === true;
    const deviceOn = uncertain || prefs.device_unlock === true;
    const autostart = switchRow(t("PC 시작 시 자동 실행"), { checked: prefs?.autostart === true, disabled: uncertain || !installed });
    const device = switchRow(t("앱 시작 시 금고 자동 열기"), {
      checked: deviceOn,
      disabled: !(deviceOn || (installed && prefs?.device_unlock_available === true)),
    });
    if (uncertain) device.box.indeterminate = true;
    autostart.box.addEventListener("change", async () => {
      const enabled = autostart.box.checked;
      autostart.box.disabled = true;
      try {
        await twoStep("set_autostart", { enabled }, g.ui);
        if (g.ui()) await load();
      } catch (error) {
        await failed(error);
      }
    });
    device.box.addEventListener("change", async () => {
      if (device.box.checked && !uncertain) {
        device.box.checked = false;
        openDeviceUnlockDialog();
        return;
      }
      device.box.disabled = true;
      try {
        await twoStep("set_device_unlock", { enabled: false, password: "" }, g.ui);
        if (g.ui()) await load();
      } catch (error) {
        await failed(error);
      }
    });
    body.append(autostart.el, device.el);
    if (!uncertain && !deviceOn && prefs?.device_unlock_available !== true) {
      // Not a switch that never moves: unavailable, and why.
      const why = h("p", { class: "hint", id: "device-unlock-unavailable" },
        t("같은 사용자로 실행되는 모든 프로그램(AI가 실행하는 프로그램 포함)이 저장된 열기 키를 읽을 수 있어 이 컴퓨터에서는 기기 자동 열기를 사용할 수 없습니다."));
      device.el.classList.add("unavailable");
      device.el.append(h("span", { class: "chip" }, t("사용할 수 없음")));
      device.box.setAttribute("aria-describedby", why.id);
      body.append(why);
    }
    if (!uncertain && !installed) body.append(h("p", { class: "hint" }, t("설치된 앱에서 자동 시작과 기기 자동 열기를 설정할 수 있습니다.")));
    if (uncertain && dialog) dialog.showError(t("기기 자동 열기 상태가 불확실합니다. 창을 닫고 설정을 끈 뒤 다시 확인하세요."));
  };

  const openDeviceUnlockDialog = () => {
    const password = passwordInput({ label: t("마스터 비밀번호") });
    const errorLine = h("p", { class: "error-text", role: "alert", hidden: true });
    let busy = false;
    const confirm = button(t("자동 열기 사용"), { class: "btn btn-primary", onclick: async () => {
      if (busy) return;
      busy = true;
      confirm.disabled = true;
      errorLine.hidden = true;
      const value = password.field.value;
      const open = () => dialog !== null && g.ui();
      try {
        const done = await twoStep("set_device_unlock", { enabled: true, password: value }, open);
        password.field.value = "";
        if (!done || !g.ui()) return;
        closeDialog(el);
        await load();
      } catch (error) {
        password.field.value = "";
        if (!g.ui()) return;
        showError(error.message);
        await load({ afterFailure: true });
      } finally {
        busy = false;
        confirm.disabled = false;
      }
    } });
    const showError = (text) => {
      errorLine.textContent = text;
      errorLine.hidden = false;
    };
    const el = openDialog({
      title: t("기기 자동 열기 사용"),
      body: [
        h("p", { class: "warning" }, t("이 컴퓨터에 로그인할 수 있는 사람이나 같은 사용자 권한의 프로그램이 금고에 접근할 위험이 커집니다. 개인용 컴퓨터에서만 신중하게 선택하세요.")),
        h("p", { class: "note" }, t("마스터 비밀번호는 저장하지 않습니다. 기기 전용 열기 자격은 운영체제 보안 저장소에 보관하며 백업에 포함하지 않습니다. 비밀번호는 다른 PC 복구와 수동 잠금 해제에 계속 필요합니다.")),
        labelled(t("마스터 비밀번호"), password.wrap),
        errorLine,
      ],
      footer: [button(t("취소"), { class: "btn", onclick: () => closeDialog(el) }), confirm],
      onClosed: () => { dialog = null; },
      locked: () => busy,
    });
    dialog = { showError };
    password.field.focus();
  };

  load();
  return section;
}

// --- Updates.

function updatesCard() {
  const body = h("div", { class: "update-body" });
  const section = card(t("앱 업데이트"), body);
  const g = guard();
  let last = null;
  let checking = false;

  const draw = (status) => {
    last = status;
    clear(body);
    body.append(h("p", { class: "update-version" }, updateVersionLine(status)));
    const stateText = updateStateText(status?.available === true ? status.state : "unavailable");
    if (stateText) body.append(h("p", { class: "update-state" }, t(stateText)));
    if (status?.available !== true) return;
    const automatic = switchRow(t("업데이트 자동 확인 및 다운로드"), { checked: status.automatic === true });
    automatic.box.addEventListener("change", async () => {
      const enabled = automatic.box.checked;
      automatic.box.disabled = true;
      try {
        await call("set_automatic_updates", { enabled });
        if (g.ui() && last) last = { ...last, automatic: enabled };
      } catch (error) {
        automatic.box.checked = !enabled;
        if (g.ui()) toastError(error);
      } finally {
        automatic.box.disabled = false;
      }
    });
    const check = button(t("업데이트 확인"), {
      class: "btn",
      disabled: checking || status.state === "checking",
      onclick: async () => {
        checking = true;
        check.disabled = true;
        try {
          const reply = await call("check_for_updates");
          if (g.ui() && section.isConnected) draw(reply);
        } catch (error) {
          if (g.ui()) toastError(error);
        } finally {
          checking = false;
          if (section.isConnected && last) draw(last);
        }
      },
    });
    const row = h("div", { class: "row" }, check);
    if (canApplyUpdate(status)) row.append(button(t("업데이트하고 다시 시작"), { class: "btn btn-primary", onclick: applyUpdate }));
    body.append(automatic.el, row);
  };

  const read = async () => {
    try {
      const status = await call("update_status");
      if (!g.ui() || !section.isConnected) return;
      if (!sameUpdateStatus(status, last)) draw(status);
    } catch (error) {
      if (g.ui() && section.isConnected && !last) body.append(h("p", { class: "error-text" }, error.message));
    }
  };

  // Polled while the card is on the page and the page is visible.
  const poll = () => {
    screenTimeout(async () => {
      if (!section.isConnected || !g.ui()) return;
      if (document.visibilityState === "visible" && !checking) await read();
      poll();
    }, UPDATE_POLL_MS);
  };

  read();
  poll();
  return section;
}

async function applyUpdate(e) {
  if (!e.isTrusted) return;
  const go = await choose({
    title: t("앱 업데이트"),
    lines: [t("저장한 정보는 그대로 유지됩니다.")],
    choices: [{ label: t("업데이트하고 다시 시작"), value: true, trusted: true }],
  });
  if (go !== true) return;
  const g = guard();
  try {
    await call("apply_app_update", { dryRun: true });
    if (!g.ui()) return;
    state.updating = true;
    await renderPage();
    const reply = await call("apply_app_update", { dryRun: false });
    if (reply?.updated === false) {
      state.updating = false;
      await renderPage();
    }
  } catch (error) {
    const wasUpdating = state.updating;
    state.updating = false;
    if (wasUpdating) await renderPage();
    if (!isLocked() || wasUpdating) toastError(error);
  }
}

// --- Vault figures.

function figuresCard() {
  const f = vaultFigures(state.records, state.folders);
  const item = (label, value) => [h("dt", {}, label), h("dd", {}, String(value))];
  return card(t("금고 현황"), h("dl", { class: "figures" },
    item(t("폴더"), f.folders),
    item(t("그룹"), f.groups),
    item(t("데이터"), f.fields),
    item(t("AI 접근 허용"), f.ai)));
}

export const generalCards = Object.freeze([
  (root, context) => root.append(autoLockCard(context)),
  (root) => root.append(desktopCard()),
  (root) => root.append(updatesCard()),
  (root) => root.append(figuresCard()),
]);
