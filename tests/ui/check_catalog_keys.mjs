// Every Korean literal in ui/ must be a key of every shipped catalog, with the same
// `{name}` placeholders in the translation. Run: node check_catalog_keys.mjs UI_DIR
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { pathToFileURL } from "node:url";
import { koreanLiterals, placeholders } from "./lib/literals.mjs";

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
if (!catalogs.includes("en.js")) problems.push("the English catalog en.js is missing");
for (const name of catalogs) {
  const catalog = (await import(pathToFileURL(join(localeDir, name)).href)).default;
  for (const [key, where] of keys) {
    if (!Object.hasOwn(catalog, key)) {
      problems.push(`${name}: no translation for ${JSON.stringify(key)} (${where})`);
      continue;
    }
    const value = catalog[key];
    if (typeof value !== "string" || value.trim() === "") {
      problems.push(`${name}: empty translation for ${JSON.stringify(key)}`);
      continue;
    }
    const want = placeholders(key).join(",");
    const got = placeholders(value).join(",");
    if (want !== got) problems.push(`${name}: placeholders {${got}} differ from {${want}} in ${JSON.stringify(key)}`);
  }
  for (const [key, value] of Object.entries(catalog)) {
    if (typeof value === "string" && placeholders(key).join(",") !== placeholders(value).join(",")) {
      if (!keys.has(key)) problems.push(`${name}: placeholders differ in ${JSON.stringify(key)}`);
    }
  }
}

if (problems.length) {
  for (const p of problems) console.error(p);
  console.error(`${problems.length} catalog problem(s)`);
  process.exit(1);
}
console.log(`${keys.size} Korean keys checked in ${catalogs.length} catalog(s): ${catalogs.join(", ")}`);
