// The catalogs' key set: every Korean literal of the page's scripts, and every Korean literal
// of the native sources that can reach the page, the terminal or the tray (all of them but a
// reviewed list). A native folder whose messages.h holds Korean texts keeps all of them there:
// they are read from that header first, and a Korean literal in another source of the folder is
// a fault.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { basename, dirname, join, relative } from "node:path";
import { koreanLiterals, stringLiterals } from "./literals.mjs";
import { cppKoreanLiterals } from "./cpp_literals.mjs";

const CPP_SOURCE = /\.(h|hh|hpp|c|cc|cpp)$/;
const MESSAGES = "messages.h";
// A native error that carries another text after it: "입력값이 유효하지 않습니다: " + detail.
// The page translates the prefix without its colon and the rest on its own.
const PREFIX_END = ": ";

function walk(dir) {
  return readdirSync(dir).sort().flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

function pageScripts(uiDir) {
  const localeDir = join(uiDir, "assets", "locales");
  return walk(uiDir).filter((p) => p.endsWith(".js") && !p.startsWith(localeDir));
}

// A text handed straight to t() or tn() is a key whatever its script: a name such as "AI" that some
// languages write their own way (KI, IA, ИИ).
const HANGUL = /[\u1100-\u11ff\u3130-\u318f\uac00-\ud7a3]/u;
const translated = (literal) => literal.callee === "t" || literal.callee === "tn";

export function pageKeys(uiDir) {
  const keys = new Map();
  const problems = [];
  for (const path of pageScripts(uiDir)) {
    const source = readFileSync(path, "utf8");
    const korean = koreanLiterals(source);
    const names = stringLiterals(source).filter((l) => translated(l) && !l.substituted && l.text !== "" && !HANGUL.test(l.text));
    for (const literal of [...korean, ...names]) {
      const where = `ui/${relative(uiDir, path)}:${literal.line}`;
      if (literal.substituted) {
        problems.push(`${where}: Korean text inside a template with substitutions cannot be translated: ${literal.text}`);
      } else if (!keys.has(literal.text)) {
        keys.set(literal.text, where);
      }
    }
  }
  return { keys, problems };
}

// The page's keys passed straight to the function `callee` ("t" or "tn"), each with its place.
export function keysPassedTo(uiDir, callee) {
  return pageScripts(uiDir).flatMap((path) =>
    koreanLiterals(readFileSync(path, "utf8"))
      .filter((literal) => literal.callee === callee)
      .map((literal) => ({ key: literal.text, where: `ui/${relative(uiDir, path)}:${literal.line}` })),
  );
}

// `exclusions` is the list of { why, texts } groups of texts that never reach the page.
export function nativeKeys(srcDir, exclusions) {
  const excluded = new Set(exclusions.flatMap((group) => group.texts));
  const found = [];
  const seen = new Set();
  const problems = [];
  const sources = walk(srcDir).filter((p) => CPP_SOURCE.test(p));
  // A messages.h without Korean text is some other header of that name (the MCP messages).
  const withMessages = new Set(
    sources.filter((p) => basename(p) === MESSAGES && cppKoreanLiterals(readFileSync(p, "utf8")).length > 0).map((p) => dirname(p)),
  );
  // The headers first, so that a key's place is the header even when a stray copy sits elsewhere.
  const ordered = [...sources.filter((p) => basename(p) === MESSAGES), ...sources.filter((p) => basename(p) !== MESSAGES)];
  for (const path of ordered) {
    const stray = basename(path) !== MESSAGES && withMessages.has(dirname(path));
    for (const literal of cppKoreanLiterals(readFileSync(path, "utf8"))) {
      const where = `src/${relative(srcDir, path)}:${literal.line}`;
      seen.add(literal.text);
      if (stray) problems.push(`${where}: Korean text outside src/${relative(srcDir, dirname(path))}/${MESSAGES}: ${literal.text}`);
      if (!excluded.has(literal.text)) found.push({ text: literal.text, where });
    }
  }
  const prefixes = found.map((l) => l.text).filter((text) => text.endsWith(PREFIX_END));
  const keys = new Map();
  for (const { text, where } of found) {
    let key = text;
    if (text.endsWith(PREFIX_END)) {
      key = text.slice(0, -PREFIX_END.length);
    } else {
      const prefix = prefixes.find((p) => text.startsWith(p));
      if (prefix) key = text.slice(prefix.length);
    }
    if (!keys.has(key)) keys.set(key, where);
  }
  for (const text of excluded) {
    if (!seen.has(text)) problems.push(`catalog_exclusions.mjs: ${JSON.stringify(text)} is no longer a text of src/; take it out of the list`);
  }
  return { keys, problems };
}
