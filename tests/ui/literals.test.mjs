import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { koreanLiterals } from "./lib/literals.mjs";
import { cppKoreanLiterals } from "./lib/cpp_literals.mjs";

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
  for (const [path, text] of Object.entries({ "src/.keep": "", "exclusions.mjs": "export default [];", ...files })) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

function check(root, ...extra) {
  const args = [join(here, "check_catalog_keys.mjs"), join(root, "ui"), join(root, "src"), "--exclusions", join(root, "exclusions.mjs"), ...extra];
  return new Promise((done) => {
    execFile(process.execPath, args, { encoding: "utf8" }, (error, stdout, stderr) => done({ ok: !error, out: error ? stderr : stdout }));
  });
}

const roots = [];
process.on("exit", () => {
  for (const root of roots) rmSync(root, { recursive: true, force: true });
});
function checked(files, ...extra) {
  const root = fixture(files);
  roots.push(root);
  return check(root, ...extra);
}

test("the C++ literal finder joins adjacent literals and skips comments, characters and numbers", () => {
  const source = [
    '// "주석 안"',
    '/* "여러 줄',
    '   주석" */',
    'constexpr std::string_view kA = "이어지는 "  // 중간 주석',
    '    "한 문장";',
    "constexpr int kBig = 15'000; constexpr char kQuote = '\"'; char c = u8'x';",
    'auto b = u8"접두" "사"sv; auto r = R"x(원문 "그대로" \\n)x";',
    'auto e = "줄\\n바꿈 \\"따옴표\\" \\u0041";',
    'auto plain = "English only"; auto x = f("가", "나");',
  ].join("\n");
  assert.deepEqual(cppKoreanLiterals(source).map((l) => [l.text, l.line]), [
    ["이어지는 한 문장", 4],
    ["접두사", 7],
    ['원문 "그대로" \\n', 7],
    ['줄\n바꿈 "따옴표" A', 8],
    ["가", 9],
    ["나", 9],
  ]);
});

const EN_PLURALS = 'export const plurals = {"{count}개":{one:"{count} item",other:"{count} items"}};';
const PT_PLURALS = 'export const plurals = {"{count}개":{one:"{count} item",other:"{count} itens"}};';
const EN = `export default {"열기":"Open","{count}개":"{count} items","닫기":"Close"};\n${EN_PLURALS}`;
const PAGE = 't("열기"); tn("{count}개", count); t("닫기");';

test("every catalog holds every key of the page as a sound entry", async () => {
  const cases = [
    ["complete", { "ui/assets/locales/pt.js": `export default {"열기":"Abrir","{count}개":"{count} itens","닫기":"Fechar"};\n${PT_PLURALS}` }, null],
    ["a key missing in a translation", { "ui/assets/locales/pt.js": `export default {"열기":"Abrir","{count}개":"{count} itens"};\n${PT_PLURALS}` },
      /pt\.js: no translation for "닫기" \(ui\/assets\/app\.js:1\)[\s\S]*keys missing: pt\.js 1/],
    ["a key missing in English", { "ui/assets/locales/en.js": 'export default {"열기":"Open","{count}개":"{count} items"};' }, /en\.js: no translation for "닫기"/],
    ["a stale key", { "ui/assets/locales/en.js": EN.replace("};", ',"옛 문장":"Old"};') }, /en\.js: "옛 문장" is no longer a text of the page or of src\//],
    ["placeholder drift", { "ui/assets/locales/pt.js": `export default {"열기":"Abrir","{count}개":"{n} itens","닫기":"Fechar"};\n${PT_PLURALS}` }, /pt\.js: placeholders \{n\} differ from \{count\}/],
    ["a dropped placeholder", { "ui/assets/locales/en.js": EN.replace("{count} items", "items") }, /en\.js: placeholders \{\} differ from \{count\}/],
    ["a blank value", { "ui/assets/locales/en.js": EN.replace('"Close"', '"  "') }, /en\.js: empty translation for "닫기"/],
    ["a value that is not text", { "ui/assets/locales/en.js": EN.replace('"Close"', "7") }, /en\.js: the translation of "닫기" is not a string/],
    ["no default export", { "ui/assets/locales/pt.js": 'export const catalog = {"열기":"Abrir"};' }, /pt\.js: the default export is not an object/],
    ["an array", { "ui/assets/locales/pt.js": 'export default ["Abrir"];' }, /pt\.js: the default export is not an object/],
    ["a syntax error", { "ui/assets/locales/pt.js": 'export default {"열기":"Abrir",,};' }, /pt\.js: does not load as a module/],
    ["a template with substitutions", { "ui/assets/lib/x.js": "t(`${a}개`);" }, /template with substitutions/],
    ["no English catalog", { "ui/assets/locales/en.js": null, "ui/assets/locales/pt.js": EN }, /the English catalog en\.js is missing/],
  ];
  const results = await Promise.all(cases.map(([, change]) => {
    const files = { "ui/assets/app.js": PAGE, "ui/assets/locales/en.js": EN, ...change };
    for (const [path, text] of Object.entries(files)) if (text === null) delete files[path];
    return checked(files);
  }));
  for (const [n, [what, , problem]] of cases.entries()) {
    const result = results[n];
    if (problem === null) {
      assert.equal(result.ok, true, `${what}: ${result.out}`);
    } else {
      assert.equal(result.ok, false, what);
      assert.match(result.out, problem, what);
    }
  }
});

test("every count has its number forms where its language has more than one", async () => {
  const pt = (plurals) => ({ "ui/assets/locales/pt.js": `export default {"열기":"Abrir","{count}개":"{count} itens","닫기":"Fechar"};\nexport const plurals = ${plurals};` });
  const ru = (forms) => ({ "ui/assets/locales/ru.js": `export default {"열기":"Открыть","{count}개":"{count} элементов","닫기":"Закрыть"};\nexport const plurals = {"{count}개":${forms}};` });
  const cases = [
    ["every form a whole count takes", ru('{one:"{count} элемент",few:"{count} элемента",many:"{count} элементов",other:"{count} элемента"}'), null],
    ["one form for all counts needs no export", { "ui/assets/locales/ja.js": 'export default {"열기":"開く","{count}개":"{count} 件","닫기":"閉じる"};' }, null],
    ["a catalog without forms", { "ui/assets/locales/pt.js": 'export default {"열기":"Abrir","{count}개":"{count} itens","닫기":"Fechar"};' },
      /pt\.js: no plural forms for "\{count\}개" \(ui\/assets\/app\.js:1\)/],
    ["a category a whole count takes is missing", ru('{one:"{count} элемент",many:"{count} элементов",other:"{count} элемента"}'), /ru\.js: the forms of "\{count\}개" lack "few"/],
    ["a category the language does not have", pt('{"{count}개":{one:"{count} item",few:"{count} itens",other:"{count} itens"}}'), /pt\.js: "\{count\}개" has a form "few" its language does not use/],
    ["a form that drops the count", pt('{"{count}개":{one:"um item",other:"{count} itens"}}'), /pt\.js: the "one" form of "\{count\}개" changes its placeholders/],
    ["an empty form", pt('{"{count}개":{one:" ",other:"{count} itens"}}'), /pt\.js: the "one" form of "\{count\}개" is empty/],
    ["forms for a text that is gone", pt('{"{count}개":{one:"{count} item",other:"{count} itens"},"{count}줄":{one:"{count} linha",other:"{count} linhas"}}'),
      /pt\.js: plural key "\{count\}줄" is no longer a text/],
    ["forms for a text without a count", pt('{"{count}개":{one:"{count} item",other:"{count} itens"},"열기":{one:"Abrir",other:"Abrir"}}'), /pt\.js: plural key "열기" has no \{count\}/],
    ["forms that are no object", pt("[]"), /pt\.js: the plurals export is not an object of forms/],
    ["a count shown through t()", { "ui/assets/app.js": 't("열기"); t("{count}개", { count }); t("닫기");' },
      /ui\/assets\/app\.js:1: a count shown through t\(\), which has no plural forms: "\{count\}개"/],
    ["tn() for a text without a count", { "ui/assets/app.js": 'tn("열기", 1); tn("{count}개", count); localizer.t("닫기");' }, /ui\/assets\/app\.js:1: tn\(\) for a text without a \{count\}: "열기"/],
  ];
  const results = await Promise.all(cases.map(([, change]) => checked({ "ui/assets/app.js": PAGE, "ui/assets/locales/en.js": EN, ...change })));
  for (const [n, [what, , problem]] of cases.entries()) {
    if (problem === null) {
      assert.equal(results[n].ok, true, `${what}: ${results[n].out}`);
    } else {
      assert.equal(results[n].ok, false, what);
      assert.match(results[n].out, problem, what);
    }
  }
});

test("the Korean texts of src/ are keys, split at an error's prefix, unless they are excluded", async () => {
  const src = {
    "src/vault/error.cpp": 'const char* kPrefix = "입력값이 유효하지 않습니다: ";\nconst char* kA = "금고가 잠겨 "\n    "있습니다";',
    "src/commands/dialogs.h": 'inline constexpr std::string_view kB = "입력값이 유효하지 않습니다: 백업 파일명이 유효하지 않습니다";',
    "src/cli/human.h": 'inline constexpr std::string_view kPrompt = "마스터 비밀번호: ";',
  };
  const exclusions = 'export default [{ why: "a terminal prompt", texts: ["마스터 비밀번호: "] }];';
  const english = 'export default {"입력값이 유효하지 않습니다":"Invalid input","금고가 잠겨 있습니다":"The vault is locked","백업 파일명이 유효하지 않습니다":"Bad backup name"};';
  const [good, lacking, unexcluded, stale] = await Promise.all([
    checked({ ...src, "exclusions.mjs": exclusions, "ui/assets/locales/en.js": english }),
    checked({ ...src, "exclusions.mjs": exclusions, "ui/assets/locales/en.js": english.replace(/,"금고가[^,]*,/, ",") }),
    checked({ ...src, "ui/assets/locales/en.js": english }),
    checked({ ...src, "exclusions.mjs": exclusions.replace("]", ', "없어진 문장"]'), "ui/assets/locales/en.js": english }),
  ]);
  assert.equal(good.ok, true, good.out);
  assert.match(good.out, /3 keys \(0 of the page, 3 of src\/\)/);

  assert.equal(lacking.ok, false);
  assert.match(lacking.out, /en\.js: no translation for "금고가 잠겨 있습니다" \(src\/vault\/error\.cpp:2\)/);

  assert.equal(unexcluded.ok, false);
  assert.match(unexcluded.out, /en\.js: no translation for "마스터 비밀번호" \(src\/cli\/human\.h:1\)/);

  assert.equal(stale.ok, false);
  assert.match(stale.out, /"없어진 문장" is no longer a text of src\/; take it out of the list/);
});

test("a folder with a messages.h keeps its Korean texts there", async () => {
  const english = 'export default {"금고가 잠겨 있습니다":"The vault is locked","앱을 종료하고 있습니다":"Quitting"};';
  const src = {
    "src/commands/messages.h": 'inline constexpr std::string_view kLocked = "금고가 잠겨 있습니다";',
    "src/commands/lock.cpp": "auto text = std::string(kLocked);",
    "src/vault/error.cpp": 'const char* kQuitting = "앱을 종료하고 있습니다";',
    // A header of that name without texts leaves its folder as it is.
    "src/vault/messages.h": "struct Request {};",
    "ui/assets/locales/en.js": english,
  };
  const [kept, stray] = await Promise.all([
    checked(src),
    checked({ ...src, "src/commands/frame.h": 'inline constexpr std::string_view kQuitting = "앱을 종료하고 있습니다";' }),
  ]);
  assert.equal(kept.ok, true, kept.out);
  assert.match(kept.out, /2 keys \(0 of the page, 2 of src\/\)/);

  assert.equal(stray.ok, false);
  assert.match(stray.out, /src\/commands\/frame\.h:1: Korean text outside src\/commands\/messages\.h: 앱을 종료하고 있습니다/);
  assert.doesNotMatch(stray.out, /src\/vault\/error\.cpp/);
});

test("--missing lists what each catalog lacks, with the English beside it, and fails nothing", async () => {
  const files = {
    "ui/assets/app.js": PAGE,
    "ui/assets/locales/en.js": EN,
    "ui/assets/locales/ja.js": 'export default {"열기":"開く"};',
    "ui/assets/locales/pt.js": `export default {"열기":"Abrir","{count}개":"{count} itens","닫기":"Fechar"};\n${PT_PLURALS}`,
  };
  const [all, one, forms] = await Promise.all([
    checked(files, "--missing"), checked(files, "--missing", "pt"),
    checked({ ...files, "ui/assets/locales/ru.js": 'export default {"열기":"Открыть","{count}개":"{count} элементов","닫기":"Закрыть"};' }, "--missing", "ru"),
  ]);
  assert.equal(all.ok, true, all.out);
  assert.equal(all.out, [
    "en.js: 0 of 3 keys missing",
    "ja.js: 2 of 3 keys missing",
    '  "{count}개": "",  // en: "{count} items"',
    '  "닫기": "",  // en: "Close"',
    "pt.js: 0 of 3 keys missing",
    "",
  ].join("\n"));
  assert.equal(one.out, "pt.js: 0 of 3 keys missing\n");
  assert.equal(forms.ok, true, forms.out);
  assert.equal(forms.out, [
    "ru.js: 0 of 3 keys missing",
    "ru.js plurals: 1 of 1 counts without forms",
    '  "{count}개": { one: "", few: "", many: "", other: "" },',
    "",
  ].join("\n"));
});
