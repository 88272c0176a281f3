import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import type { AgentRunRequest } from "../../generated/commands";
import { ROSTER } from "../../agents/roster";
import { choiceTexts } from "./choice-texts";
import { linkedAccountTexts } from "../../pages/connect/texts";
import { routeOptions, type RouteLists } from "./route-options";
import { withModelChoice, withRoute } from "./run-request";
import { claudeAccountOf, decodeRoute, encodeRoute, type RunRoute } from "./run-route";
import { STARTING_TASKS } from "./starting-tasks";

const base: AgentRunRequest = { run_id: "r", task: "x", workspace_root: "/w", policy: { write: "ask", exec: "off" } };
const pick = (req: AgentRunRequest) => ({
  provider_override: req.provider_override,
  account_id: req.account_id,
  company_subscription: req.company_subscription,
  category: req.category,
  api_keys: req.api_keys,
});

describe("what each account choice asks of the router", () => {
  it.each<[string, RunRoute, Partial<AgentRunRequest>]>([
    ["the task's own route", { kind: "routed" }, {}],
    ["a linked Claude account", { kind: "claude", accountId: "work" }, { provider_override: "claude-max", account_id: "work" }],
    ["a linked Codex account", { kind: "codex", accountId: "laptop" }, { provider_override: "openai-codex", account_id: "laptop" }],
    ["this computer's Codex sign-in", { kind: "codex", accountId: null }, { provider_override: "openai-codex" }],
    ["an Anthropic key", { kind: "key", provider: "claude", accountId: "k1" }, { provider_override: "anthropic-api", account_id: "k1" }],
    ["an OpenAI key", { kind: "key", provider: "openai", accountId: "k2" }, { provider_override: "openai-api", account_id: "k2" }],
    ["a Gemini key", { kind: "key", provider: "gemini", accountId: "k3" }, { provider_override: "google-gemini-api", account_id: "k3" }],
    ["the company subscription", { kind: "company" }, { provider_override: "claude-max", company_subscription: true }],
    ["a local model", { kind: "local", provider: "ollama" }, { provider_override: "ollama", category: "privacy" }],
  ])("%s", (_name, route, fields) => {
    const req = withRoute(base, route);
    expect(pick(req)).toEqual({ provider_override: undefined, account_id: undefined, company_subscription: undefined, category: undefined, api_keys: undefined, ...fields });
    expect(req.task).toBe("x");
    // Stored and read back, the choice is the same one.
    expect(decodeRoute(encodeRoute(route))).toEqual(route);
  });

  it("reads a stored bare id as the Claude account it always was, and anything malformed as no choice", () => {
    expect(decodeRoute("work")).toEqual({ kind: "claude", accountId: "work" });
    expect(claudeAccountOf("work")).toBe("work");
    expect(claudeAccountOf("codex:laptop")).toBeNull();
    for (const stored of ["key:", "key:claude", "key:claude:", "key:mistral:k1", "local:lmstudio", "", null])
      expect(decodeRoute(stored)).toEqual({ kind: "routed" });
  });

  it("sends model and effort only when chosen, and not on lanes that pick their own", () => {
    const claude: RunRoute = { kind: "claude", accountId: "work" };
    expect(withModelChoice(base, claude, "auto", "auto")).toEqual(base);
    expect(withModelChoice(base, claude, "opus", "high")).toEqual({ ...base, model: "opus", effort: "high" });
    expect(withModelChoice(base, { kind: "routed" }, "haiku", "auto")).toEqual({ ...base, model: "haiku" });
    expect(withModelChoice(base, { kind: "key", provider: "openai", accountId: "k" }, "sonnet", "low")).toEqual({ ...base, model: "sonnet", effort: "low" });
    expect(withModelChoice(base, { kind: "codex", accountId: null }, "opus", "max")).toEqual(base);
    expect(withModelChoice(base, { kind: "local", provider: "ollama" }, "opus", "max")).toEqual(base);
  });
});

describe("the accounts offered", () => {
  const t = choiceTexts.en;
  const view = (id: string, label: string, over = {}) => ({ id, label, email: null, is_ambient: false, is_default: false, status: "linked", drift_notice: null, ...over });
  const key = (id: string, label: string) => ({ id, label, key_masked: "sk-...1234", is_default: false, created_at: "2026-01-01T00:00:00Z", last_used_at: null });
  const own = (id: string, provider: string, granted: string[]) => ({
    id, provider, label: `own ${id}`, key_masked: "sk-...9", created_at: "", last_used_at: null, granted_workspaces: granted, grant_schema_version: 1, grant_revision: 1, origin_workspace_id: "acme",
  });
  const privacy = (provider: string, model: string) => ({
    detected: [],
    needs_api_key_fallback: false,
    presets: [{ category: "privacy" as const, label: "Local + privacy", primary: { provider, cli: null, model, reason: "", requires_api_key: null }, fallback: null }],
  });
  const lists: RouteLists = {
    claude: [view("work", "Work", { email: "ana@acme.io" })],
    codex: [view("laptop", "Laptop", { email: "dev@velmoria.test" })],
    workspaceKeys: { providers: { claude: { accounts: [key("k1", "Team key")], default_account_id: "k1" }, mistral: { accounts: [key("m1", "Other")], default_account_id: null } } },
    ownKeys: [own("k1", "claude", ["acme"]), own("o2", "openai", ["acme"]), own("o3", "openai", ["elsewhere"])],
    presets: privacy("ollama", "llama3.1:70b"),
  };

  it("names every kind, in groups, each once", () => {
    expect(routeOptions(lists, "acme", true, t).map((o) => [o.group, o.value, o.label])).toEqual([
      ["claude", "work", "Claude: Work (ana@acme.io)"],
      ["codex", "codex:laptop", "Codex: Laptop (dev@velmoria.test)"],
      ["keys", "key:claude:k1", "Anthropic key: Team key"],
      ["keys", "key:openai:o2", "Your OpenAI key: own o2"],
      ["company", "company", "The company's Claude subscription"],
      ["local", "local:ollama", "Ollama on this computer (llama3.1:70b)"],
    ]);
  });

  it("leaves out the company outside a company workspace, a signed-out computer sign-in, a local server the router cannot run and lists that failed", () => {
    const out = routeOptions(
      { claude: null, codex: [view("default", "Default (~/.codex login)", { is_ambient: true, status: "needs_login" })], workspaceKeys: null, ownKeys: null, presets: privacy("lmstudio", "lmstudio-local") },
      "acme",
      false,
      t,
    );
    expect(out).toEqual([]);
    const signedIn = routeOptions({ ...lists, codex: [view("default", "Default (~/.codex login)", { is_ambient: true })] }, "acme", false, t);
    expect(signedIn.filter((o) => o.group === "codex").map((o) => [o.value, o.label])).toEqual([["codex:", "Codex on this computer"]]);
  });

  it("names the computer's own sign-in as Connect does, not by the back end's label", () => {
    const ambient = {
      ...lists,
      claude: [view("default", "Default (~/.claude login)", { is_ambient: true })],
      codex: [view("default", "Default (~/.codex login)", { is_ambient: true })],
    };
    for (const [language, claude, codex] of [
      ["en", "Claude on this computer", "Codex on this computer"],
      ["es", "Claude en este equipo", "Codex en este equipo"],
    ] as const) {
      const out = routeOptions(ambient, "acme", false, choiceTexts[language]);
      expect(out.filter((o) => o.group === "claude").map((o) => [o.value, o.label])).toEqual([["default", claude]]);
      expect(out.filter((o) => o.group === "codex").map((o) => [o.value, o.label])).toEqual([["codex:", codex]]);
      // The words Connect lists the same sign-in under.
      expect([claude, codex]).toEqual([linkedAccountTexts[language].ambientClaude, linkedAccountTexts[language].ambientCodex]);
      // One word for this computer in the picker, the one Connect uses.
      expect(Object.values(choiceTexts[language]).filter((v) => typeof v === "string" && /ordenador|own sign-in/.test(v))).toEqual([]);
      expect(choiceTexts[language].local("llama3")).toBe(language === "en" ? "Ollama on this computer (llama3)" : "Ollama en este equipo (llama3)");
    }
  });
});

describe("each desk of the roster", () => {
  it.each(ROSTER.map((d) => d.slug))("%s has its portrait and starting tasks in both languages", (slug) => {
    const file = resolve(__dirname, "../../../public/agents", `${slug}.svg`);
    expect(existsSync(file)).toBe(true);
    const svg = readFileSync(file, "utf8");
    expect(svg).toMatch(/^<svg xmlns="http:\/\/www.w3.org\/2000\/svg"/);
    expect(svg).not.toMatch(/<text|<image|<script|href=/);
    expect(svg.length).toBeLessThan(4096);
    const tasks = STARTING_TASKS[slug];
    expect(tasks.en.length).toBeGreaterThanOrEqual(2);
    expect(tasks.es.length).toBe(tasks.en.length);
  });
});

it("gives every desk a portrait of its own", () => {
  // Told apart by their drawing, not by the gradient's id that names the desk.
  const drawings = ROSTER.map((d) => readFileSync(resolve(__dirname, "../../../public/agents", `${d.slug}.svg`), "utf8").replaceAll(d.slug, ""));
  expect(new Set(drawings).size).toBe(ROSTER.length);
});
