// Small DOM builders. Text always goes in as text, never as markup.

export function h(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(props ?? {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === "class") el.className = value;
    else if (key === "text") el.textContent = value;
    else if (key === "dataset") Object.assign(el.dataset, value);
    else if (key.startsWith("on") && typeof value === "function") el.addEventListener(key.slice(2), value);
    else if (key in el && typeof value !== "string") el[key] = value;
    else el.setAttribute(key, value === true ? "" : String(value));
  }
  append(el, children);
  return el;
}

function append(el, children) {
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

export function clear(el) {
  while (el.firstChild) el.firstChild.remove();
}

// Every input and text area refuses autofill, spelling help and password managers.
export function harden(el, { newPassword = false } = {}) {
  el.setAttribute("autocomplete", newPassword ? "new-password" : "off");
  el.setAttribute("spellcheck", "false");
  el.spellcheck = false;
  el.setAttribute("autocapitalize", "off");
  el.setAttribute("autocorrect", "off");
  el.setAttribute("data-form-type", "other");
  el.setAttribute("data-lpignore", "true");
  el.setAttribute("data-1p-ignore", "true");
  return el;
}

export function input(props = {}, options = {}) {
  return harden(h("input", { type: "text", ...props }), options);
}

export function textarea(props = {}) {
  return harden(h("textarea", props));
}

export function form(props = {}, ...children) {
  const el = h("form", { ...props, autocomplete: "off", novalidate: true }, ...children);
  el.setAttribute("autocomplete", "off");
  return el;
}

// A refusal shown under the fields it concerns, besides the toast: a toast far from the field
// goes by unread. The line is an alert the fields point at; typing in one of them again takes it
// away.
export function fieldError(...fields) {
  const line = h("p", { class: "error-text field-error", role: "alert", id: `e${Math.random().toString(36).slice(2)}`, hidden: true });
  const clear = () => {
    line.hidden = true;
    line.textContent = "";
    for (const field of fields) {
      field.removeAttribute("aria-invalid");
      field.removeAttribute("aria-describedby");
    }
  };
  for (const field of fields) field.addEventListener("input", clear);
  return {
    line,
    clear,
    show(text) {
      line.textContent = text;
      line.hidden = false;
      for (const field of fields) {
        field.setAttribute("aria-invalid", "true");
        field.setAttribute("aria-describedby", line.id);
      }
    },
  };
}

// The field's box with its refusal line under the control.
export function withError(fieldBox, error) {
  fieldBox.append(error.line);
  return fieldBox;
}

export function button(label, props = {}) {
  return h("button", { type: "button", ...props }, label);
}

// Empties and re-masks every password input under `root`.
export function wipePasswords(root = document) {
  for (const el of root.querySelectorAll("input[data-secret]")) {
    el.value = "";
    el.type = "password";
  }
  for (const el of root.querySelectorAll("textarea[data-secret]")) {
    el.value = "";
    el.classList.add("masked");
  }
  for (const el of root.querySelectorAll("input[type=password]")) el.value = "";
}

// Empties inputs, text areas and elements marked as holding sensitive results.
export function wipeContents(root) {
  for (const el of root.querySelectorAll("input, textarea")) {
    if (el.type === "checkbox" || el.type === "radio") continue;
    el.value = "";
    if (el.dataset.secret !== undefined && el instanceof HTMLInputElement) el.type = "password";
  }
  for (const el of root.querySelectorAll("[data-sensitive]")) {
    if (el instanceof HTMLImageElement || el instanceof HTMLMediaElement) el.removeAttribute("src");
    else if (el instanceof HTMLAnchorElement) el.removeAttribute("href");
    clear(el);
  }
}

export function focusFirstInput(root) {
  const el = root.querySelector("input:not([disabled]), textarea:not([disabled]), select:not([disabled])");
  el?.focus();
}

export function isDataUrl(value, prefix = "data:") {
  return typeof value === "string" && value.startsWith(prefix);
}
