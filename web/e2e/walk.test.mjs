// A walk over every route of the interface, signed in as the seeded member in the development
// workspace, in one language and theme (WALK_LANGUAGE "en" | "es", WALK_THEME "light" | "dark";
// CTest runs the four pairs side by side). Each page leaves a full-page screenshot under
// screenshots/walk-<language>-<theme>/ and is checked for what a member must never read or meet:
// an error in the console or the page, a raw error code or prefix, an ISO date or time, a seeded
// id, an English text of the catalogue on a Spanish page, an accessibility violation that axe-core
// rates serious or critical, and a control that the keyboard cannot reach or that shows no focus.
// Every finding of every page is listed at the end, in walk-findings-<language>-<theme>.json too.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import AxeBuilder from "@axe-core/playwright";
import { englishOnly, readCatalogue } from "./catalogue.mjs";
import { startSignedInApp } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const language = process.env.WALK_LANGUAGE ?? "en";
const theme = process.env.WALK_THEME ?? "light";
const shots = join(artefacts ?? ".", "screenshots", `walk-${language}-${theme}`);
const WORKSPACE = "Velmoria Development";

// What a member must never read, with the name a finding gives it.
const RAW_TEXT = [
  ["error code", /\b[a-z_]+:v\d+:[a-z_]+\b/],
  ["error prefix", /\b(?:runtime|mcp|transport|http|io|json|sqlite|keyring|ipc) error\b/i],
  ["system error", /No such file or directory|Connection refused|ECONNREFUSED|ENOENT/],
  ["upper-case code", /\b[A-Z]{2,}_[A-Z_]{2,}\b/],
  ["ISO time", /\b\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/],
  ["ISO date", /\b\d{4}-\d{2}-\d{2}\b/],
  ["seeded id", /\b(?:user|org|tenant|acct|conn|sess)_[0-9A-Za-z]{8,}\b/],
  ["workspace id", /\b(?:velmoria-dev|velmoria-internal)\b/],
  ["provider key", /\b(?:claude-max|openai-codex|anthropic-api|openai-api|google-gemini-api|nano-banana)\b/],
  ["snake_case key", /(?<![\w/.~-])[a-z]+(?:_[a-z0-9]+)+(?![\w/.-])/],
];

// Pages that show one part at a time: the parts after the first, by the anchor that opens them.
const PARTS = {
  "/connect": ["connect-part-accounts", "connect-part-tools", "connect-part-advanced"],
  "/settings": ["settings-part-workspaces", "settings-part-models", "settings-part-tools", "settings-part-brain", "settings-part-computer"],
};

/** The visible texts of the page: text nodes and the names controls are given. */
function visibleTexts() {
  const shown = (el) => {
    for (let e = el; e; e = e.parentElement) {
      const style = getComputedStyle(e);
      if (style.display === "none" || style.visibility === "hidden" || e.getAttribute("aria-hidden") === "true") return false;
    }
    return true;
  };
  const texts = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    const parent = node.parentElement;
    if (!text || !parent || ["SCRIPT", "STYLE", "CODE", "PRE", "TEXTAREA"].includes(parent.tagName)) continue;
    // What a member typed or the member's own files (paths, code) are theirs to read as they are.
    if (parent.closest("code, pre, [data-verbatim], input, textarea")) continue;
    if (shown(parent)) texts.push(text);
  }
  for (const el of document.querySelectorAll("[aria-label], [placeholder], [title]")) {
    if (!shown(el)) continue;
    for (const name of ["aria-label", "placeholder", "title"]) {
      const text = el.getAttribute(name)?.trim();
      if (text) texts.push(text);
    }
  }
  return texts;
}

/** Controls the keyboard cannot reach: shown, enabled, and taken out of the tab order. */
function unreachableControls() {
  const out = [];
  for (const el of document.querySelectorAll("a[href], button, input, select, textarea, [role=button], [role=tab], [role=menuitem]")) {
    if (el.disabled || el.closest("[inert], [aria-hidden=true]")) continue;
    const box = el.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) continue;
    const tabs = el.getAttribute("tabindex");
    // A tab list or menu moves focus inside itself with the arrows: one of its items is enough.
    if (tabs === "-1" && !el.closest("[role=tablist], [role=menu], [role=radiogroup], [role=listbox]")) {
      out.push(`${el.tagName.toLowerCase()} "${(el.getAttribute("aria-label") ?? el.textContent ?? "").trim().slice(0, 40)}"`);
    }
  }
  return out;
}

/** Whether the focused element shows its focus (an outline or a ring). */
function focusShown() {
  const el = document.activeElement;
  if (!el || el === document.body) return null;
  const style = getComputedStyle(el);
  const outlined = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0;
  const ringed = style.boxShadow && style.boxShadow !== "none";
  return { shown: outlined || ringed, name: `${el.tagName.toLowerCase()} "${(el.getAttribute("aria-label") ?? el.textContent ?? "").trim().slice(0, 40)}"` };
}

test(`every route reads as a product in ${language}, ${theme}`, { timeout: 20 * 60 * 1000 }, async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { pairs, routes } = await readCatalogue();
  assert.ok(routes.length >= 50, `the route list is read (${routes.length})`);
  const english = englishOnly(pairs);
  const { page, origin, pageErrors } = await startSignedInApp(t, artefacts);

  // The bridge calls in flight, to tell when a page has settled.
  let inFlight = 0;
  const isInvoke = (request) => request.url().endsWith("/__velmoria/invoke");
  page.on("request", (r) => isInvoke(r) && inFlight++);
  page.on("requestfinished", (r) => isInvoke(r) && inFlight--);
  page.on("requestfailed", (r) => isInvoke(r) && inFlight--);
  const consoleErrors = [];
  page.on("console", (message) => message.type() === "error" && consoleErrors.push(message.text()));

  async function settle() {
    await page.waitForLoadState("load");
    const deadline = Date.now() + 8000;
    let quietSince = Date.now();
    while (Date.now() < deadline) {
      const busy = inFlight > 0 || (await page.locator("[aria-busy=true]").count()) > 0;
      if (busy) quietSince = Date.now();
      else if (Date.now() - quietSince >= 600) return;
      await page.waitForTimeout(100);
    }
  }

  // The development workspace, then the language and theme this walk reads.
  await page.goto(`${origin}/`);
  await page.locator("#scope-select").selectOption({ label: WORKSPACE });
  await page.locator(".topbar-slot", { hasText: new RegExp(`^${WORKSPACE}$`) }).waitFor();
  await page.evaluate(
    ([lang, look]) => {
      localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(lang));
      localStorage.setItem("velmoria.studio.theme-preference", JSON.stringify(look));
    },
    [language, theme],
  );

  const findings = [];
  // A page shown one part at a time is read part by part.
  const views = routes.flatMap((route) => [{ route, part: "" }, ...(PARTS[route] ?? []).map((part) => ({ route: `${route}#${part}`, part }))]);
  for (const { route, part } of views) {
    const found = (kind, detail) => findings.push({ route, kind, detail });
    consoleErrors.length = 0;
    pageErrors.length = 0;
    const path = route.split("#")[0];
    await page.goto(`${origin}${path === "/" ? "/" : `${path}/`}${part ? `#${part}` : ""}`);
    await settle();
    const name = route === "/" ? "home" : route.slice(1).replace(/[^a-z0-9]+/gi, "-");
    await page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });

    for (const error of pageErrors) found("uncaught error", error);
    for (const error of consoleErrors) found("console error", error);
    const texts = await page.evaluate(visibleTexts);
    for (const text of new Set(texts)) {
      for (const [kind, pattern] of RAW_TEXT) {
        const match = text.match(pattern);
        if (match) found(kind, `${match[0]} in "${text.slice(0, 120)}"`);
      }
      if (language === "es" && english.has(text)) found("English on a Spanish page", text);
    }
    const scan = await new AxeBuilder({ page }).withTags(["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"]).analyze();
    for (const violation of scan.violations) {
      if (violation.impact !== "serious" && violation.impact !== "critical") continue;
      const where = violation.nodes.slice(0, 3).map((n) => n.target.join(" ")).join("; ");
      found(`accessibility: ${violation.id}`, `${violation.help} (${violation.nodes.length}× e.g. ${where})`);
    }
    for (const control of await page.evaluate(unreachableControls)) found("not reachable by keyboard", control);
    // The first stops of the tab order each show their focus.
    if (theme === "light") {
      await page.locator("body").focus().catch(() => {});
      for (let stop = 0; stop < 12; stop++) {
        await page.keyboard.press("Tab");
        const focus = await page.evaluate(focusShown);
        if (focus && !focus.shown) found("focus not shown", focus.name);
      }
    }
  }

  writeFileSync(join(artefacts, `walk-findings-${language}-${theme}.json`), JSON.stringify(findings, null, 2));
  const summary = findings.map((f) => `${f.route}: ${f.kind}: ${f.detail}`);
  assert.deepEqual(summary.slice(0, 150), [], `${findings.length} findings on ${new Set(findings.map((f) => f.route)).size} pages`);
});
