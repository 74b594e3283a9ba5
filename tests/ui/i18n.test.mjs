import { test } from "node:test";
import assert from "node:assert/strict";
import { LANGUAGES, Localizer, formatMessage, languageForTag, lookup, systemLanguage } from "../../ui/assets/lib/i18n.js";

test("fifteen languages in their order with document tags", () => {
  assert.deepEqual(LANGUAGES.map((l) => l.code),
    ["en", "pt", "es", "ja", "ko", "fr", "de", "ru", "it", "pl", "nl", "zh-Hans", "zh-Hant", "vi", "th"]);
  assert.equal(LANGUAGES.find((l) => l.code === "es").tag, "es-419");
  assert.equal(LANGUAGES.find((l) => l.code === "zh-Hant").tag, "zh-TW");
});

test("one browser tag to a supported code", () => {
  const cases = [
    ["zh_TW", "zh-Hant"],
    ["zh-SG", "zh-Hans"],
    ["zh-Hant-HK", "zh-Hant"],
    ["ZH-mo", "zh-Hant"],
    ["zh", "zh-Hans"],
    ["zh-Hans-TW", "zh-Hant"], // a later "tw" subtag wins, as the rule reads
    [" ko-KR ", "ko"],
    ["pt-PT", "pt"],
    ["de_AT", "de"],
    ["sv-SE", null],
    ["", null],
    [undefined, null],
  ];
  for (const [tag, want] of cases) assert.equal(languageForTag(tag), want, String(tag));
});

test("system language walks navigator.language, then navigator.languages, then English", () => {
  assert.equal(systemLanguage({ language: "zh_TW", languages: [] }), "zh-Hant");
  assert.equal(systemLanguage({ language: "sv-SE", languages: ["sv", "fr-CA", "de"] }), "fr");
  assert.equal(systemLanguage({ language: "sv-SE", languages: ["sv", "nb"] }), "en");
  assert.equal(systemLanguage(undefined), "en");
});

test("lookup falls back to the key and fills word-character placeholders", () => {
  const catalog = { "{count}개 검색 결과": "{count} results", "a {x} b": "A {x} {x} B" };
  assert.equal(lookup(catalog, "{count}개 검색 결과", { count: 3 }), "3 results");
  assert.equal(lookup(catalog, "없는 키 {n}", { n: 0 }), "없는 키 0");
  assert.equal(lookup(null, "키"), "키");
  assert.equal(lookup(catalog, "a {x} b", { x: "{x}" }), "A {x} {x} B", "a value is not filled in again");
  assert.equal(formatMessage("{name} {missing} {with-dash}", { name: "N" }), "N {missing} {with-dash}");
  assert.equal(lookup({}, "constructor"), "constructor", "prototype members are not catalog entries");
  assert.equal(lookup({ k: 5 }, "k"), "k", "a non-text entry is ignored");
});

test("a count takes the form its language gives it", async () => {
  const key = "최근 실행 {count}건";
  const catalogs = {
    en: { default: { [key]: "{count} recent runs" }, plurals: { [key]: { one: "{count} recent run", other: "{count} recent runs" } } },
    ru: { default: { [key]: "Последних запусков: {count}" },
      plurals: { [key]: { one: "{count} последний запуск", few: "{count} последних запуска", many: "{count} последних запусков", other: "{count} последнего запуска" } } },
    fr: { default: { [key]: "{count} exécutions récentes" } },
    ja: { default: { [key]: "最近の実行 {count} 件" }, plurals: { [key]: { other: "最近の実行 {count} 件" } } },
  };
  const localizer = new Localizer({ nav: { language: "en" }, importCatalog: async (code) => catalogs[code] });
  const table = [
    ["en", 1, "1 recent run"], ["en", 0, "0 recent runs"], ["en", 2, "2 recent runs"],
    ["ru", 1, "1 последний запуск"], ["ru", 3, "3 последних запуска"], ["ru", 5, "5 последних запусков"],
    ["ru", 21, "21 последний запуск"], ["ru", 12, "12 последних запусков"],
    // Without forms the key's one translation serves every count.
    ["fr", 1, "1 exécutions récentes"],
    ["ja", 1, "最近の実行 1 件"],
    ["ko", 1, "최근 실행 1건"],
  ];
  for (const [code, count, want] of table) {
    await localizer.setLanguage(code, null);
    assert.equal(localizer.tn(key, count), want, `${code} ${count}`);
  }
  await localizer.setLanguage("en", null);
  assert.equal(localizer.tn("없는 키 {count} {name}", 1, { name: "x" }), "없는 키 1 x");
});

test("catalogs load once, a failed load leaves the source strings", async () => {
  const loads = [];
  const localizer = new Localizer({
    nav: { language: "sv", languages: ["en-GB"] },
    importCatalog: async (code) => {
      loads.push(code);
      if (code === "ja") throw new Error("not shipped");
      return { default: { "금고 열기": `open (${code})` } };
    },
  });
  const doc = { documentElement: { lang: "en", dataset: {} } };

  assert.equal(await localizer.setLanguage("system", doc), true);
  assert.equal(localizer.code, "en");
  assert.equal(localizer.t("금고 열기"), "open (en)");
  assert.equal(doc.documentElement.lang, "en-US");
  assert.equal(doc.documentElement.dataset.locale, "en");

  assert.equal(await localizer.setLanguage("ja", doc), true);
  assert.equal(localizer.t("금고 열기"), "금고 열기");
  assert.equal(doc.documentElement.lang, "ja-JP");

  assert.equal(await localizer.setLanguage("ko", doc), true);
  assert.equal(localizer.t("금고 열기"), "금고 열기");

  assert.equal(await localizer.setLanguage("en", doc), true);
  assert.equal(await localizer.setLanguage("bogus", doc), false, "unknown value falls back to the system choice");
  assert.deepEqual(loads, ["en", "ja"], "English loaded once, Korean needs no catalog");
});

test("every language but Korean loads its shipped catalog through the real module path", async () => {
  const countdown = "반복 입력으로 잠시 대기 중입니다. {seconds}초 후 다시 시도하세요.";
  const localizer = new Localizer({ nav: { language: "en-US" } });
  await localizer.setLanguage("en", null);
  assert.equal(localizer.t(countdown, { seconds: 30 }), "Too many attempts. Try again in 30 seconds.");
  for (const { code } of LANGUAGES) {
    await localizer.setLanguage(code, null);
    assert.equal(localizer.code, code);
    if (code === "ko") {
      assert.equal(localizer.catalog, null, "Korean is the source and has no catalog");
      assert.equal(localizer.t("설정"), "설정");
      continue;
    }
    assert.ok(localizer.catalog, `${code} has no catalog at its module path`);
    assert.notEqual(localizer.t("설정"), "설정", `${code} shows Korean`);
    const shown = localizer.t(countdown, { seconds: 30 });
    assert.ok(shown.includes("30") && !shown.includes("{seconds}") && shown !== countdown, `${code}: ${shown}`);
  }
});
