// Finds the string literals of a C++ source: ordinary, prefixed (u8, u, U, L) and raw
// strings, with adjacent literals joined as the compiler joins them. Comments and character
// literals are skipped; a quote inside a number (15'000) is a digit separator.

const HANGUL = /[\u1100-\u11ff\u3130-\u318f\uac00-\ud7a3]/u;
const PREFIXES = new Set(["u8", "u", "U", "L"]);
const RAW_PREFIXES = new Set(["R", "u8R", "uR", "UR", "LR"]);
const SIMPLE_ESCAPES = { n: "\n", t: "\t", r: "\r", a: "\x07", b: "\b", f: "\f", v: "\v", "\\": "\\", "'": "'", '"': '"', "?": "?" };

export function cppStringLiterals(source) {
  const out = [];
  const n = source.length;
  let i = 0;
  let line = 1;
  // The literal being joined: its pieces so far, and where it began.
  let open = null;

  const advance = (to) => {
    for (let k = i; k < to && k < n; k += 1) if (source[k] === "\n") line += 1;
    i = Math.min(to, n);
  };
  const finish = () => {
    if (open) out.push({ text: open.text, line: open.line });
    open = null;
  };
  const add = (text, at) => {
    if (open) open.text += text;
    else open = { text, line: at };
  };

  // A quoted string or character literal starting at the quote; returns its text.
  const readQuoted = (quote) => {
    let text = "";
    advance(i + 1);
    while (i < n && source[i] !== quote) {
      const c = source[i];
      if (c === "\n") break; // unterminated: stop at the line end, as the compiler would complain
      if (c !== "\\") {
        text += c;
        advance(i + 1);
        continue;
      }
      const e = source[i + 1];
      if (e in SIMPLE_ESCAPES) {
        text += SIMPLE_ESCAPES[e];
        advance(i + 2);
      } else if (e === "\n") {
        advance(i + 2);
      } else if (e === "x") {
        let j = i + 2;
        while (j < n && /[0-9a-fA-F]/.test(source[j])) j += 1;
        text += String.fromCharCode(parseInt(source.slice(i + 2, j), 16) & 0xff);
        advance(j);
      } else if (e === "u" || e === "U") {
        const len = e === "u" ? 4 : 8;
        text += String.fromCodePoint(parseInt(source.slice(i + 2, i + 2 + len), 16));
        advance(i + 2 + len);
      } else if (/[0-7]/.test(e)) {
        let j = i + 1;
        while (j < i + 4 && /[0-7]/.test(source[j])) j += 1;
        text += String.fromCharCode(parseInt(source.slice(i + 1, j), 8));
        advance(j);
      } else {
        text += e;
        advance(i + 2);
      }
    }
    advance(i + 1);
    return text;
  };

  const readRaw = () => {
    // at the opening quote: R"delim( ... )delim"
    const paren = source.indexOf("(", i);
    const delim = source.slice(i + 1, paren);
    const close = source.indexOf(")" + delim + '"', paren);
    const end = close < 0 ? n : close;
    const text = source.slice(paren + 1, end);
    advance(close < 0 ? n : close + delim.length + 2);
    return text;
  };

  const skipSuffix = () => {
    let j = i;
    while (j < n && /[A-Za-z0-9_]/.test(source[j])) j += 1;
    advance(j);
  };

  while (i < n) {
    const c = source[i];
    if (c === "/" && source[i + 1] === "/") {
      const end = source.indexOf("\n", i);
      advance(end < 0 ? n : end);
    } else if (c === "/" && source[i + 1] === "*") {
      const end = source.indexOf("*/", i + 2);
      advance(end < 0 ? n : end + 2);
    } else if (/\s/.test(c)) {
      advance(i + 1);
    } else if (c === '"') {
      const at = line;
      const text = readQuoted('"');
      skipSuffix();
      add(text, at);
    } else if (c === "'") {
      finish();
      readQuoted("'");
    } else if (/[0-9]/.test(c) || (c === "." && /[0-9]/.test(source[i + 1] ?? ""))) {
      // A preprocessing number: digits, letters, dots, digit separators and exponent signs.
      finish();
      let j = i + 1;
      while (j < n) {
        const d = source[j];
        if (/[A-Za-z0-9_.]/.test(d)) j += 1;
        else if (d === "'" && /[A-Za-z0-9]/.test(source[j + 1] ?? "")) j += 1;
        else if ((d === "+" || d === "-") && /[eEpP]/.test(source[j - 1])) j += 1;
        else break;
      }
      advance(j);
    } else if (/[A-Za-z_]/.test(c)) {
      let j = i;
      while (j < n && /[A-Za-z0-9_]/.test(source[j])) j += 1;
      const word = source.slice(i, j);
      if (source[j] === '"' && RAW_PREFIXES.has(word)) {
        const at = line;
        advance(j);
        const text = readRaw();
        skipSuffix();
        add(text, at);
      } else if (source[j] === '"' && PREFIXES.has(word)) {
        const at = line;
        advance(j);
        const text = readQuoted('"');
        skipSuffix();
        add(text, at);
      } else if (source[j] === "'" && PREFIXES.has(word)) {
        finish();
        advance(j);
        readQuoted("'");
      } else {
        finish();
        advance(j);
      }
    } else {
      finish();
      advance(i + 1);
    }
  }
  finish();
  return out;
}

export function cppKoreanLiterals(source) {
  return cppStringLiterals(source).filter((l) => HANGUL.test(l.text));
}
