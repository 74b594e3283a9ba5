// Turns a command's rejection into the sentence shown to the user.

export const INVALID_INPUT_PREFIX = "입력값이 유효하지 않습니다: ";
export const GENERIC_FAILURE = "요청을 안전하게 처리하지 못했습니다.";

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
  if (text.startsWith(INVALID_INPUT_PREFIX)) {
    return t("입력값이 유효하지 않습니다") + ": " + translateDetail(text.slice(INVALID_INPUT_PREFIX.length), t);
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
