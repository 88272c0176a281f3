// The interface's text tables and route list, read from web/src through Vite's module loader, so
// the walk knows which English texts a Spanish page must not show and which routes there are.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createServer } from "vite";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");

/** Every source file that defines a text table (tests and test helpers left out). */
function tableSources() {
  return readdirSync(join(web, "src"), { recursive: true })
    .map((f) => `src/${f}`)
    .filter((f) => /\.tsx?$/.test(f) && !/\.test\./.test(f) && !f.startsWith("src/test/"))
    .filter((f) => readFileSync(join(web, f), "utf8").includes("defineTexts("));
}

/**
 * `{ pairs, routes }`: `pairs` are the [English, Spanish] texts of every table (functions left
 * out), `routes` every path of the static export.
 */
export async function readCatalogue() {
  // A cache folder of its own: the walks run side by side, and Vite moves its dependency cache into
  // place by renaming a folder, which two servers sharing one cache race on.
  const cacheDir = mkdtempSync(join(tmpdir(), "velmoria-catalogue-vite-"));
  const server = await createServer({
    root: web,
    cacheDir,
    logLevel: "error",
    server: { middlewareMode: true, hmr: false, ws: false },
    appType: "custom",
    optimizeDeps: { noDiscovery: true, include: [] },
  });
  try {
    const pairs = [];
    for (const file of tableSources()) {
      const module = await server.ssrLoadModule(`/${file}`);
      for (const value of Object.values(module)) {
        if (!value || typeof value !== "object" || typeof value.en !== "object" || typeof value.es !== "object") continue;
        for (const [key, text] of Object.entries(value.en)) {
          if (typeof text === "string" && typeof value.es[key] === "string") pairs.push([text, value.es[key]]);
        }
      }
    }
    const paths = await server.ssrLoadModule("/src/routing/paths.ts");
    return { pairs, routes: [...paths.PAGE_PATHS] };
  } finally {
    await server.close();
    rmSync(cacheDir, { recursive: true, force: true });
  }
}

/**
 * The English texts that have a Spanish text of their own: one of them on a Spanish page is a text
 * the page did not translate. Texts the same in both languages, or used as Spanish somewhere, and
 * very short ones (symbols, units) are left out.
 */
export function englishOnly(pairs) {
  const spanish = new Set(pairs.map(([, es]) => es.trim()));
  const english = new Set();
  for (const [en, es] of pairs) {
    const text = en.trim();
    if (text.length >= 4 && text !== es.trim() && !spanish.has(text) && /[a-z]{3}/i.test(text)) english.add(text);
  }
  return english;
}
