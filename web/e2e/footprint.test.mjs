// Settings' storage and memory section end to end: after signing in, a file the test puts in the
// managed cache of the application's data folder is counted, "Clear the cache" removes it (and
// only cache files: a file beside the cache stays) and the section shows what was freed in
// megabytes. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
// The application data folder, named by the bundle id; a build of the test preset carries ".dev".
const dataFolder = join(process.env.XDG_DATA_HOME ?? ".", "com.velmoria.studio.dev");
const MB = 1_048_576;

test("Settings clears the managed cache and says what it freed", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const section = () => page.locator("#settings-footprint");
  const cached = join(dataFolder, "cache", "previews", "page-1.bin");
  const kept = join(dataFolder, "footprint-e2e-keep.json");

  await step("a cached file is counted in the cache's size", async () => {
    mkdirSync(join(dataFolder, "cache", "previews"), { recursive: true });
    writeFileSync(cached, Buffer.alloc(3 * MB, 7));
    writeFileSync(kept, "{}");
    const read = nextAnswer(page, origin, "footprint_status");
    await page.goto(`${origin}/settings/#settings-footprint`);
    const status = await read;
    assert.ok(status.cache_bytes >= 3 * MB, `the cache counts the file: ${status.cache_bytes}`);
    await section().getByText(/^Cache: \d+ MB of 500 MB\./).waitFor();
    await section().getByText(/tool servers? (are running|uses?)/).waitFor();
  });

  await step("clearing the cache removes cache files only and says what it freed", async () => {
    const cleared = nextAnswer(page, origin, "footprint_clear_cache");
    await section().getByRole("button", { name: "Clear the cache" }).click();
    const after = await cleared;
    assert.equal(after.cache_bytes, 0);
    await section().getByRole("status").getByText(/^Cache cleared\. \d+ MB freed\.$/).waitFor();
    await section().getByText(/^Cache: 0 MB of 500 MB\./).waitFor();
    assert.equal(existsSync(cached), false, "the cached file is gone");
    assert.equal(existsSync(kept), true, "a file outside the cache is real data and stays");
    assert.doesNotMatch(await section().innerText(), /\d{5,}/, "no raw byte counts");
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
