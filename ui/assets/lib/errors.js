// Turns a command's rejection into the sentence shown to the user.

export const GENERIC_FAILURE = "요청을 안전하게 처리하지 못했습니다.";

// Errors that carry another text after "<sentence>: ": an invalid input's detail, and the
// start-up's storage failure with the vault error's JSON after it. The sentence is translated
// without its colon, the rest on its own (a sentence of its own, or one naming a path).
const INVALID_INPUT = "입력값이 유효하지 않습니다";
const STORAGE_FAILED = "이 계정의 금고를 열지 못했습니다";
const PREFIXED = [INVALID_INPUT, STORAGE_FAILED];

// The error string itself, whether it came as text or inside an Error.
export function errorText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error === "object" && typeof error.message === "string") return error.message;
  return null;
}

// A vault error arrives as JSON text; anything else is a plain sentence.
export function parseErrorJson(text) {
  if (typeof text !== "string" || !text.startsWith("{")) return null;
  try {
    const value = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

// Seconds of an unlock throttle carried by a raw error, or null.
export function retryAfterSeconds(error) {
  const parsed = parseErrorJson(errorText(error));
  const seconds = parsed?.retry_after_seconds;
  return typeof seconds === "number" && Number.isFinite(seconds) ? seconds : null;
}

export function displayMessage(error, t) {
  let text = errorText(error);
  if (text === null) return t(GENERIC_FAILURE);
  if (text.startsWith("{")) {
    const parsed = parseErrorJson(text);
    // Raw JSON is never shown: an unreadable error object is a generic failure.
    if (typeof parsed?.message !== "string") return t(GENERIC_FAILURE);
    text = parsed.message;
  }
  for (const sentence of PREFIXED) {
    if (text.startsWith(`${sentence}: `)) return `${t(sentence)}: ${displayMessage(text.slice(sentence.length + 2), t)}`;
  }
  return translateDetail(text, t);
}

// A sentence, or a sentence followed by ": " and a detail that is no sentence (a path): the
// sentence translated, the detail as it came.
function translateDetail(text, t) {
  const whole = t(text);
  if (whole !== text) return whole;
  const cut = text.indexOf(": ");
  if (cut <= 0) return whole;
  const head = text.slice(0, cut);
  const translated = t(head);
  return translated === head ? whole : translated + ": " + text.slice(cut + 2);
}
