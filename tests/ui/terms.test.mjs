import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const localeDir = join(dirname(fileURLToPath(import.meta.url)), "../../ui/assets/locales");
const catalogs = await Promise.all(readdirSync(localeDir).filter((n) => n.endsWith(".js")).sort()
  .map(async (name) => [name, await import(pathToFileURL(join(localeDir, name)).href)]));

// Every text of a catalog, plural forms included.
function texts(module) {
  const out = Object.values(module.default);
  for (const forms of Object.values(module.plurals ?? {})) out.push(...Object.values(forms));
  return out;
}

// The words the catalogs use for AI; each catalog uses the one its "AI" entry (the settings tab)
// gives, in the tab, in "Settings → AI" of the help and everywhere else.
const AI_WORDS = ["AI", "KI", "IA", "ИИ"];
const word = (w) => new RegExp(`(?<![\\p{L}\\p{N}])${w}(?![\\p{L}\\p{N}])`, "u");

test("each catalog names AI with one word", () => {
  assert.equal(catalogs.length, 14);
  for (const [name, module] of catalogs) {
    const term = module.default["AI"];
    assert.ok(AI_WORDS.includes(term), `${name}: "AI" is ${term}`);
    const others = AI_WORDS.filter((w) => w !== term);
    for (const text of texts(module)) {
      for (const other of others) assert.ok(!word(other).test(text), `${name} says ${other} beside ${term}: ${text}`);
    }
  }
});
