// Languages, language choice, catalog loading and message lookup.
// Korean is the source language: every key is the Korean sentence itself. A catalog module may
// also export `plurals`: for a key with a {count}, its texts by the language's plural category
// (Intl.PluralRules: "zero", "one", "two", "few", "many", "other").

export const LANGUAGES = Object.freeze([
  { code: "en", name: "English", tag: "en-US" },
  { code: "pt", name: "Português (Brasil)", tag: "pt-BR" },
  { code: "es", name: "Español (Latinoamérica)", tag: "es-419" },
  { code: "ja", name: "日本語", tag: "ja-JP" },
  { code: "ko", name: "한국어", tag: "ko-KR" },
  { code: "fr", name: "Français", tag: "fr-FR" },
  { code: "de", name: "Deutsch", tag: "de-DE" },
  { code: "ru", name: "Русский", tag: "ru-RU" },
  { code: "it", name: "Italiano", tag: "it-IT" },
  { code: "pl", name: "Polski", tag: "pl-PL" },
  { code: "nl", name: "Nederlands", tag: "nl-NL" },
  { code: "zh-Hans", name: "简体中文", tag: "zh-CN" },
  { code: "zh-Hant", name: "繁體中文", tag: "zh-TW" },
  { code: "vi", name: "Tiếng Việt", tag: "vi-VN" },
  { code: "th", name: "ไทย", tag: "th-TH" },
].map(Object.freeze));

export const SOURCE_LANGUAGE = "ko";
const BY_CODE = new Map(LANGUAGES.map((l) => [l.code, l]));
const CHINESE_TRADITIONAL = new Set(["hant", "tw", "hk", "mo"]);

export function isSupportedLanguage(code) {
  return typeof code === "string" && BY_CODE.has(code);
}

export function languageTag(code) {
  return BY_CODE.get(code)?.tag ?? "en-US";
}

// One browser language tag to a supported code, or null.
export function languageForTag(tag) {
  if (typeof tag !== "string") return null;
  const parts = tag.trim().toLowerCase().replace(/_/g, "-").split("-");
  const primary = parts[0];
  if (primary === "zh") {
    return parts.slice(1).some((p) => CHINESE_TRADITIONAL.has(p)) ? "zh-Hant" : "zh-Hans";
  }
  return primary !== "" && BY_CODE.has(primary) ? primary : null;
}

// The operating system's choice: navigator.language first, then navigator.languages.
export function systemLanguage(nav) {
  const tags = [nav?.language, ...(Array.isArray(nav?.languages) ? nav.languages : [])];
  for (const tag of tags) {
    const code = languageForTag(tag);
    if (code) return code;
  }
  return "en";
}

// A stored setting ("system", a code, or anything unknown) to the language to show.
export function resolveLanguage(value, nav) {
  return isSupportedLanguage(value) ? value : systemLanguage(nav);
}

// `{name}` placeholders are word characters; one without a value stays as written.
export function formatMessage(text, values) {
  if (!values) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name) =>
    Object.hasOwn(values, name) && values[name] !== undefined && values[name] !== null
      ? String(values[name])
      : whole,
  );
}

export function lookup(catalog, key, values) {
  const found = catalog && Object.hasOwn(catalog, key) ? catalog[key] : undefined;
  return formatMessage(typeof found === "string" ? found : key, values);
}

// The text of `key` for `count`: the catalog's form for the count's plural category, else its
// "other" form, else the key's one translation; {count} is filled in with the rest.
export function lookupCount(catalog, plurals, rules, key, count, values) {
  const all = { ...values, count };
  const forms = plurals && Object.hasOwn(plurals, key) ? plurals[key] : null;
  if (forms && typeof forms === "object") {
    const category = rules ? rules.select(count) : "other";
    const text = Object.hasOwn(forms, category) ? forms[category] : forms.other;
    if (typeof text === "string") return formatMessage(text, all);
  }
  return lookup(catalog, key, all);
}

export function placeholders(text) {
  return [...new Set([...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]))].sort();
}

// Catalogs are loaded on first use and kept; a failed load is not kept, so a later
// choice of the same language tries again.
export class Localizer {
  constructor({ importCatalog, nav } = {}) {
    this.importCatalog = importCatalog ?? defaultImport;
    this.nav = nav ?? globalThis.navigator;
    this.code = null;
    this.catalog = null;
    this.plurals = null;
    this.rules = null;
    this.cache = new Map();
  }

  // The catalog and its plural forms ({catalog, plurals}), or null.
  async loadCatalog(code) {
    if (code === SOURCE_LANGUAGE) return null;
    if (this.cache.has(code)) return this.cache.get(code);
    try {
      const module = await this.importCatalog(code);
      const catalog = module?.default;
      if (!catalog || typeof catalog !== "object") return null;
      const plurals = module.plurals && typeof module.plurals === "object" ? module.plurals : null;
      const loaded = { catalog, plurals };
      this.cache.set(code, loaded);
      return loaded;
    } catch {
      return null;
    }
  }

  // Returns whether the shown language changed.
  async setLanguage(value, doc) {
    const code = resolveLanguage(value, this.nav);
    const loaded = await this.loadCatalog(code);
    const changed = code !== this.code;
    this.code = code;
    this.catalog = loaded?.catalog ?? null;
    this.plurals = loaded?.plurals ?? null;
    this.rules = new Intl.PluralRules(languageTag(code));
    if (changed && doc?.documentElement) {
      doc.documentElement.lang = languageTag(code);
      doc.documentElement.dataset.locale = code;
    }
    return changed;
  }

  t(key, values) {
    return lookup(this.catalog, key, values);
  }

  // `key` with {count} in the number form the language gives `count`.
  tn(key, count, values) {
    return lookupCount(this.catalog, this.plurals, this.rules, key, count, values);
  }

  tag() {
    return languageTag(this.code ?? "en");
  }
}

function defaultImport(code) {
  return import(new URL(`../locales/${code}.js`, import.meta.url).href);
}
