// Every Korean literal in ui/ must be a key of the English catalog. Every shipped catalog
// must be a module whose default export is an object of non-empty strings, each keeping the
// `{name}` placeholders of its key; a catalog other than English may only use keys English
// has, and may lack some: those show the Korean source until translated. A catalog's `plurals`
// export gives keys with a {count} their forms: only categories its language has (Intl's
// plural rules), "other" among them, each a non-empty string keeping the key's placeholders.
// Run: node check_catalog_keys.mjs UI_DIR
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { pathToFileURL } from "node:url";
import { koreanLiterals, placeholders } from "./lib/literals.mjs";
import { languageTag } from "../../ui/assets/lib/i18n.js";

const uiDir = process.argv[2];
if (!uiDir) {
  console.error("usage: check_catalog_keys.mjs UI_DIR");
  process.exit(2);
}
const localeDir = join(uiDir, "assets", "locales");

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

const sources = walk(uiDir).filter((p) => p.endsWith(".js") && !p.startsWith(localeDir));
const keys = new Map();
const problems = [];
for (const path of sources) {
  for (const literal of koreanLiterals(readFileSync(path, "utf8"))) {
    const where = `${relative(uiDir, path)}:${literal.line}`;
    if (literal.substituted) {
      problems.push(`${where}: Korean text inside a template with substitutions cannot be translated: ${literal.text}`);
      continue;
    }
    if (!keys.has(literal.text)) keys.set(literal.text, where);
  }
}

const catalogs = readdirSync(localeDir).filter((n) => n.endsWith(".js")).sort();
const loaded = new Map();
const pluralForms = new Map();
for (const name of catalogs) {
  let catalog;
  try {
    const module = await import(pathToFileURL(join(localeDir, name)).href);
    catalog = module.default;
    if (module.plurals !== undefined) pluralForms.set(name, module.plurals);
  } catch (error) {
    problems.push(`${name}: does not load as a module: ${error.message}`);
    continue;
  }
  if (catalog === null || typeof catalog !== "object" || Array.isArray(catalog)) {
    problems.push(`${name}: the default export is not an object of translations`);
    continue;
  }
  loaded.set(name, catalog);
}

const english = loaded.get("en.js");
if (!catalogs.includes("en.js")) problems.push("the English catalog en.js is missing");
if (english) {
  for (const [key, where] of keys) {
    if (!Object.hasOwn(english, key)) problems.push(`en.js: no translation for ${JSON.stringify(key)} (${where})`);
  }
}

const coverage = [];
for (const [name, catalog] of loaded) {
  for (const [key, value] of Object.entries(catalog)) {
    if (english && catalog !== english && !Object.hasOwn(english, key)) {
      problems.push(`${name}: ${JSON.stringify(key)} is not a key of en.js`);
    }
    if (typeof value !== "string") {
      problems.push(`${name}: the translation of ${JSON.stringify(key)} is not a string`);
      continue;
    }
    if (value.trim() === "") {
      problems.push(`${name}: empty translation for ${JSON.stringify(key)}`);
      continue;
    }
    const want = placeholders(key).join(",");
    const got = placeholders(value).join(",");
    if (want !== got) problems.push(`${name}: placeholders {${got}} differ from {${want}} in ${JSON.stringify(key)}`);
  }
  if (english && catalog !== english) {
    const missing = Object.keys(english).filter((key) => !Object.hasOwn(catalog, key)).length;
    if (missing) coverage.push(`${name}: ${missing} of ${Object.keys(english).length} keys untranslated`);
  }
}

for (const [name, plurals] of pluralForms) {
  if (plurals === null || typeof plurals !== "object" || Array.isArray(plurals)) {
    problems.push(`${name}: the plurals export is not an object of forms`);
    continue;
  }
  const categories = new Intl.PluralRules(languageTag(name.replace(/\.js$/, ""))).resolvedOptions().pluralCategories;
  for (const [key, forms] of Object.entries(plurals)) {
    if (english && !Object.hasOwn(english, key)) problems.push(`${name}: plural key ${JSON.stringify(key)} is not a key of en.js`);
    if (!placeholders(key).includes("count")) problems.push(`${name}: plural key ${JSON.stringify(key)} has no {count}`);
    if (forms === null || typeof forms !== "object" || !Object.hasOwn(forms, "other")) {
      problems.push(`${name}: the forms of ${JSON.stringify(key)} lack "other"`);
      continue;
    }
    for (const [category, text] of Object.entries(forms)) {
      if (!categories.includes(category)) problems.push(`${name}: ${JSON.stringify(key)} has a form "${category}" its language does not use`);
      if (typeof text !== "string" || text.trim() === "") {
        problems.push(`${name}: the "${category}" form of ${JSON.stringify(key)} is empty`);
      } else if (placeholders(text).join(",") !== placeholders(key).join(",")) {
        problems.push(`${name}: the "${category}" form of ${JSON.stringify(key)} changes its placeholders`);
      }
    }
  }
}

if (problems.length) {
  for (const p of problems) console.error(p);
  console.error(`${problems.length} catalog problem(s)`);
  process.exit(1);
}
for (const line of coverage) console.log(line);
console.log(`${keys.size} Korean keys checked in ${catalogs.length} catalog(s): ${catalogs.join(", ")}`);
