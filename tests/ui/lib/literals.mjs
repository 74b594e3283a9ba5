// Finds the string literals of a JavaScript source: quoted strings and template literals
// without substitutions. Comments and regular expression literals are skipped. A literal that
// is the first argument of a call names the function called (`callee`: "t" for t("…") and for
// localizer.t("…")).

const HANGUL = /[\u1100-\u11ff\u3130-\u318f\uac00-\ud7a3]/u;

// After these tokens a "/" starts a regular expression, not a division.
const REGEX_PREFIX = new Set(["", "(", ",", "=", ":", "[", "!", "&", "|", "?", "{", "}", ";", "+", "-", "*", "%", "<", ">", "~", "^", "return", "typeof", "case", "do", "else", "in", "of", "new", "delete", "void", "throw", "yield", "await", "=>"]);

export function stringLiterals(source) {
  const out = [];
  let i = 0;
  let last = ""; // last significant token, for the regex rule
  let name = null; // the identifier just read, while it is the last token
  let callee = null; // the function whose "(" is the last token
  const n = source.length;

  const readEscape = () => {
    const c = source[i + 1];
    i += 2;
    switch (c) {
      case "n": return "\n";
      case "t": return "\t";
      case "r": return "\r";
      case "b": return "\b";
      case "f": return "\f";
      case "v": return "\v";
      case "0": return "\0";
      case "\n": return "";
      case "u": {
        if (source[i] === "{") {
          const end = source.indexOf("}", i);
          const cp = parseInt(source.slice(i + 1, end), 16);
          i = end + 1;
          return String.fromCodePoint(cp);
        }
        const cp = parseInt(source.slice(i, i + 4), 16);
        i += 4;
        return String.fromCharCode(cp);
      }
      case "x": {
        const cp = parseInt(source.slice(i, i + 2), 16);
        i += 2;
        return String.fromCharCode(cp);
      }
      default: return c;
    }
  };

  // Reads a template literal; returns its text when it has no substitution, else null.
  const readTemplate = () => {
    i += 1;
    let text = "";
    let plain = true;
    while (i < n && source[i] !== "`") {
      if (source[i] === "\\") text += readEscape();
      else if (source[i] === "$" && source[i + 1] === "{") {
        plain = false;
        i += 2;
        let depth = 1;
        while (i < n && depth > 0) {
          const c = source[i];
          if (c === "{") depth += 1;
          else if (c === "}") depth -= 1;
          else if (c === "`") {
            readTemplate();
            continue;
          } else if (c === "'" || c === '"') {
            readQuoted(c);
            continue;
          }
          i += 1;
        }
      } else {
        text += source[i];
        i += 1;
      }
    }
    i += 1;
    return plain ? text : null;
  };

  const readQuoted = (quote) => {
    i += 1;
    let text = "";
    while (i < n && source[i] !== quote) {
      if (source[i] === "\\") text += readEscape();
      else {
        text += source[i];
        i += 1;
      }
    }
    i += 1;
    return text;
  };

  const lineOf = (at) => source.slice(0, at).split("\n").length;

  while (i < n) {
    const c = source[i];
    if (c === "/" && source[i + 1] === "/") {
      const end = source.indexOf("\n", i);
      i = end < 0 ? n : end;
    } else if (c === "/" && source[i + 1] === "*") {
      const end = source.indexOf("*/", i + 2);
      i = end < 0 ? n : end + 2;
    } else if (c === "'" || c === '"') {
      const at = i;
      const literal = { text: readQuoted(c), line: lineOf(at) };
      if (last === "(" && callee) literal.callee = callee;
      out.push(literal);
      last = "str";
    } else if (c === "`") {
      const at = i;
      const text = readTemplate();
      if (text !== null) out.push(last === "(" && callee ? { text, line: lineOf(at), callee } : { text, line: lineOf(at) });
      else if (HANGUL.test(source.slice(at, i))) out.push({ text: source.slice(at, i), line: lineOf(at), substituted: true });
      last = "str";
    } else if (c === "/" && REGEX_PREFIX.has(last)) {
      i += 1;
      let inClass = false;
      while (i < n) {
        const d = source[i];
        if (d === "\\") i += 2;
        else if (d === "[") { inClass = true; i += 1; }
        else if (d === "]") { inClass = false; i += 1; }
        else if (d === "/" && !inClass) { i += 1; break; }
        else i += 1;
      }
      while (/[a-z]/i.test(source[i] ?? "")) i += 1;
      last = "regex";
    } else if (/\s/.test(c)) {
      i += 1;
    } else if (/[A-Za-z0-9_$]/.test(c)) {
      let j = i;
      while (j < n && /[A-Za-z0-9_$]/.test(source[j])) j += 1;
      last = source.slice(i, j);
      name = last;
      if (!REGEX_PREFIX.has(last)) last = "id";
      i = j;
    } else {
      if (c === "=" && source[i + 1] === ">") {
        last = "=>";
        i += 2;
      } else {
        callee = c === "(" && last === "id" ? name : null;
        last = c === ")" || c === "]" ? "id" : c;
        i += 1;
      }
      name = null;
    }
  }
  return out;
}

export function koreanLiterals(source) {
  return stringLiterals(source).filter((l) => HANGUL.test(l.text));
}

export function placeholders(text) {
  return [...new Set([...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]))].sort();
}
