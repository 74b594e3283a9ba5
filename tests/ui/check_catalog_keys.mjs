// The catalogs against the texts they translate. The keys are every Korean literal of the
// page's scripts and every Korean literal of src/ that can reach the page, the terminal or the
// tray (catalog_exclusions.mjs lists the few that cannot). Every catalog must hold every key,
// as a non-empty string that keeps the `{name}` placeholders of its key, and nothing else: an
// entry whose text is gone from both trees is stale.
//
// A key with a {count} is a count: the page shows it through tn(), and a catalog's `plurals`
// export gives it its forms by the count's plural category (Intl's plural rules). A catalog whose
// language gives whole numbers more than one form must have forms for every count, one for each
// category a whole number takes and "other"; a language with one form for all numbers needs
// none. A form is a non-empty string that keeps the key's placeholders, of a category its
// language has.
//
// Run:  node check_catalog_keys.mjs UI_DIR SRC_DIR [--exclusions FILE]
//       node check_catalog_keys.mjs UI_DIR SRC_DIR --missing [CATALOG...]
// The second form fails nothing: it lists, per catalog (or for the ones named, e.g. ja or
// ja.js), the keys it lacks, each as a line to fill in with the English beside it.
import { readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { keysPassedTo, nativeKeys, pageKeys } from "./lib/catalog_keys.mjs";
import { placeholders } from "./lib/literals.mjs";
import { languageTag } from "../../ui/assets/lib/i18n.js";

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const positional = [];
let exclusionsPath = join(here, "catalog_exclusions.mjs");
let missingMode = null;
for (let i = 0; i < args.length; i += 1) {
  if (args[i] === "--exclusions") exclusionsPath = resolve(args[++i] ?? "");
  else if (args[i] === "--missing") missingMode = [];
  else if (missingMode) missingMode.push(args[i].endsWith(".js") ? args[i] : `${args[i]}.js`);
  else positional.push(args[i]);
}
const [uiDir, srcDir] = positional;
if (!uiDir || !srcDir || positional.length > 2) {
  console.error("usage: check_catalog_keys.mjs UI_DIR SRC_DIR [--exclusions FILE] [--missing [CATALOG...]]");
  process.exit(2);
}
const localeDir = join(uiDir, "assets", "locales");
const exclusions = (await import(pathToFileURL(exclusionsPath).href)).default;

const page = pageKeys(uiDir);
const native = nativeKeys(srcDir, exclusions);
const problems = [...page.problems, ...native.problems];
const keys = new Map([...native.keys, ...page.keys]);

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
if (!catalogs.includes("en.js")) problems.push("the English catalog en.js is missing");
const english = loaded.get("en.js") ?? {};

const lacking = new Map();
for (const [name, catalog] of loaded) {
  const missing = [...keys.keys()].filter((key) => !Object.hasOwn(catalog, key));
  lacking.set(name, missing);
  for (const [key, value] of Object.entries(catalog)) {
    if (!keys.has(key)) {
      problems.push(`${name}: ${JSON.stringify(key)} is no longer a text of the page or of src/`);
      continue;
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
}

// Counts: shown through tn(), with forms in every catalog whose language needs them.
const CATEGORIES = ["zero", "one", "two", "few", "many", "other"];
const counts = [...keys.keys()].filter((key) => placeholders(key).includes("count"));
for (const { key, where } of keysPassedTo(uiDir, "tn")) {
  if (!placeholders(key).includes("count")) problems.push(`${where}: tn() for a text without a {count}: ${JSON.stringify(key)}`);
}
for (const { key, where } of keysPassedTo(uiDir, "t")) {
  if (placeholders(key).includes("count")) problems.push(`${where}: a count shown through t(), which has no plural forms: ${JSON.stringify(key)}`);
}
const formsLacking = new Map();
for (const name of loaded.keys()) {
  const rules = new Intl.PluralRules(languageTag(name.replace(/\.js$/, "")));
  const categories = rules.resolvedOptions().pluralCategories;
  // The categories a whole count can fall in; "other" is every language's fallback.
  const needed = new Set(["other"]);
  for (let n = 0; n <= 1000; n += 1) needed.add(rules.select(n));
  const ordered = CATEGORIES.filter((c) => needed.has(c));
  const plurals = pluralForms.has(name) ? pluralForms.get(name) : {};
  if (plurals === null || typeof plurals !== "object" || Array.isArray(plurals)) {
    problems.push(`${name}: the plurals export is not an object of forms`);
    continue;
  }
  const missing = needed.size > 1 ? counts.filter((key) => !Object.hasOwn(plurals, key)) : [];
  formsLacking.set(name, { missing, ordered });
  for (const key of missing) problems.push(`${name}: no plural forms for ${JSON.stringify(key)} (${keys.get(key)})`);
  for (const [key, forms] of Object.entries(plurals)) {
    if (!keys.has(key)) problems.push(`${name}: plural key ${JSON.stringify(key)} is no longer a text of the page or of src/`);
    if (!placeholders(key).includes("count")) problems.push(`${name}: plural key ${JSON.stringify(key)} has no {count}`);
    if (forms === null || typeof forms !== "object" || Array.isArray(forms)) {
      problems.push(`${name}: the forms of ${JSON.stringify(key)} are not an object`);
      continue;
    }
    for (const category of ordered) {
      if (!Object.hasOwn(forms, category)) problems.push(`${name}: the forms of ${JSON.stringify(key)} lack "${category}"`);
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

if (missingMode) {
  const names = missingMode.length ? missingMode : [...lacking.keys()];
  for (const name of names) {
    const missing = lacking.get(name);
    if (!missing) {
      console.log(`${name}: no such catalog`);
      continue;
    }
    console.log(`${name}: ${missing.length} of ${keys.size} keys missing`);
    for (const key of missing) {
      const hint = typeof english[key] === "string" && name !== "en.js" ? `  // en: ${JSON.stringify(english[key])}` : `  // ${keys.get(key)}`;
      console.log(`  ${JSON.stringify(key)}: "",${hint}`);
    }
    const forms = formsLacking.get(name);
    if (forms?.missing.length) {
      console.log(`${name} plurals: ${forms.missing.length} of ${counts.length} counts without forms`);
      const blank = `{ ${forms.ordered.map((c) => `${c}: ""`).join(", ")} }`;
      for (const key of forms.missing) console.log(`  ${JSON.stringify(key)}: ${blank},`);
    }
  }
  process.exit(0);
}

for (const [name, missing] of lacking) {
  for (const key of missing) problems.push(`${name}: no translation for ${JSON.stringify(key)} (${keys.get(key)})`);
}
if (problems.length) {
  for (const p of problems) console.error(p);
  const short = [...lacking].filter(([, m]) => m.length).map(([n, m]) => `${n} ${m.length}`);
  if (short.length) console.error(`keys missing: ${short.join(", ")}; list them with --missing`);
  console.error(`${problems.length} catalog problem(s)`);
  process.exit(1);
}
console.log(`${keys.size} keys (${page.keys.size} of the page, ${native.keys.size} of src/) complete in ${catalogs.length} catalog(s): ${catalogs.join(", ")}`);
