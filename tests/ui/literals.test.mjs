import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { koreanLiterals } from "./lib/literals.mjs";

const here = dirname(fileURLToPath(import.meta.url));

test("the literal finder skips comments and regular expressions and reads escapes", () => {
  const source = [
    "// \"주석 안\"",
    "/* '여러 줄 주석' */",
    "const re = /[\"'가]/g; const d = a / b / c;",
    "t(\"큰따옴표 {name}\"); t('작은 \\'따옴표\\''); t(`템플릿`);",
    "const x = `${y} 치환 있음`;",
    "const u = \"\\uAC00\\u{AC01}\";",
    "const plain = \"English only\";",
  ].join("\n");
  const found = koreanLiterals(source).map((l) => [l.text, l.substituted === true]);
  assert.deepEqual(found, [
    ["큰따옴표 {name}", false],
    ["작은 '따옴표'", false],
    ["템플릿", false],
    ["`${y} 치환 있음`", true],
    ["가각", false],
  ]);
});

function fixture(files) {
  const root = mkdtempSync(join(tmpdir(), "catalog-check-"));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

function check(root) {
  try {
    return { ok: true, out: execFileSync(process.execPath, [join(here, "check_catalog_keys.mjs"), root], { encoding: "utf8", stdio: "pipe" }) };
  } catch (error) {
    return { ok: false, out: String(error.stderr) };
  }
}

test("the catalog check catches missing English keys, placeholder drift and empty entries", () => {
  const source = 't("열기"); t("{count}개", { count }); t("{name} 님");';
  const roots = [];
  try {
    const good = fixture({
      "assets/app.js": source,
      "assets/locales/en.js": 'export default {"열기":"Open","{count}개":"{count} items","{name} 님":"Dear {name}"};',
    });
    roots.push(good);
    assert.equal(check(good).ok, true);

    const bad = fixture({
      "assets/app.js": source,
      "assets/locales/en.js": 'export default {"열기":"Open","{count}개":"{n} items"};',
      "assets/locales/ja.js": 'export default {"열기":"開く","{count}개":"{count}件","{name} 님":""};',
    });
    roots.push(bad);
    const result = check(bad);
    assert.equal(result.ok, false);
    assert.match(result.out, /en\.js: placeholders \{n\} differ from \{count\}/);
    assert.match(result.out, /en\.js: no translation for "\{name\} 님"/);
    assert.match(result.out, /ja\.js: empty translation for "\{name\} 님"/);

    const substituted = fixture({ "assets/app.js": "t(`${a}개`);", "assets/locales/en.js": "export default {};" });
    roots.push(substituted);
    assert.match(check(substituted).out, /template with substitutions/);
  } finally {
    for (const root of roots) rmSync(root, { recursive: true, force: true });
  }
});

test("a translated catalog may lag behind English but holds only sound entries of English keys", () => {
  const english = 'export default {"열기":"Open","{count}개":"{count} items","닫기":"Close"};';
  const cases = [
    ["a missing key falls back to Korean", 'export default {"열기":"Abrir"};', null],
    ["a key English lacks", 'export default {"열기":"Abrir","옛 문장":"Frase"};', /pt\.js: "옛 문장" is not a key of en\.js/],
    ["placeholder drift", 'export default {"{count}개":"{n} itens"};', /pt\.js: placeholders \{n\} differ from \{count\}/],
    ["a dropped placeholder", 'export default {"{count}개":"itens"};', /pt\.js: placeholders \{\} differ from \{count\}/],
    ["a blank value", 'export default {"닫기":"  "};', /pt\.js: empty translation for "닫기"/],
    ["a value that is not text", 'export default {"닫기":7};', /pt\.js: the translation of "닫기" is not a string/],
    ["no default export", 'export const catalog = {"열기":"Abrir"};', /pt\.js: the default export is not an object/],
    ["an array", 'export default ["Abrir"];', /pt\.js: the default export is not an object/],
    ["a syntax error", 'export default {"열기":"Abrir",,};', /pt\.js: does not load as a module/],
  ];
  const roots = [];
  try {
    for (const [what, pt, problem] of cases) {
      const root = fixture({
        "assets/app.js": 't("열기"); t("{count}개", { count }); t("닫기");',
        "assets/locales/en.js": english,
        "assets/locales/pt.js": pt,
      });
      roots.push(root);
      const result = check(root);
      if (problem === null) {
        assert.equal(result.ok, true, `${what}: ${result.out}`);
        assert.match(result.out, /pt\.js: 2 of 3 keys untranslated/, what);
      } else {
        assert.equal(result.ok, false, what);
        assert.match(result.out, problem, what);
      }
    }
  } finally {
    for (const root of roots) rmSync(root, { recursive: true, force: true });
  }
});
