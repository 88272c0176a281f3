import { describe, expect, it } from "vitest";
import { PAGE_COMMANDS } from "../test/route-commands";

// Every command a page is expected to call has a caller in the interface's own sources; a command
// that only the generated client knows would be a feature nobody can reach.

const sources = import.meta.glob<string>(["../**/*.ts", "../**/*.tsx", "!../**/*.test.*", "!../test/**", "!../generated/**"], {
  eager: true,
  query: "?raw",
  import: "default",
});
const client = import.meta.glob<string>("../generated/commands.ts", { eager: true, query: "?raw", import: "default" });

// Commands that stay without a page on purpose.
const NO_PAGE: Record<string, string> = {
  // Stores a workspace with a bearer handed to it; the sign-ins keep their bearers on the back end's side.
  tenant_add: "no page holds a bearer to hand over",
  // A bare status change; the wishes page moves a wish through triage and its build outcome instead.
  wish_set_status: "triage and the build outcome carry a wish's status",
  // The publish queue's read already carries the review policy, and its change answers it.
  marketing_publish_review_policy: "the queue's read carries the policy",
};

const generated = [...Object.values(client)[0].matchAll(/invoke\("([a-z0-9_]+)"/g)].map((m) => m[1]);
const text = Object.values(sources).join("\n");
const camel = (name: string) => name.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());

/** A command is called when the sources reach its client method or send its name themselves. */
function hasCaller(name: string, within: string): boolean {
  return new RegExp(`\\.\\s*${camel(name)}\\b`).test(within) || new RegExp(`["'\`]${name}["'\`]`).test(within);
}

function expected(): Map<string, string[]> {
  const pages = new Map<string, string[]>();
  for (const { page, commands, families = [] } of PAGE_COMMANDS) {
    const names = [...commands, ...families.flatMap((prefix) => generated.filter((c) => c.startsWith(prefix)))];
    for (const name of names) pages.set(name, [...(pages.get(name) ?? []), page]);
  }
  return pages;
}

describe("commands the pages call", () => {
  it("names only commands the generated client has, and families that hold some", () => {
    expect(generated.length).toBeGreaterThan(300);
    const unknown = PAGE_COMMANDS.flatMap(({ page, commands }) => commands.filter((c) => !generated.includes(c)).map((c) => `${page}: ${c}`));
    const empty = PAGE_COMMANDS.flatMap(({ page, families = [] }) =>
      families.filter((f) => !generated.some((c) => c.startsWith(f))).map((f) => `${page}: ${f}*`),
    );
    expect([...unknown, ...empty]).toEqual([]);
  });

  it("has a caller outside the tests and the generated client for every one", () => {
    const missing = [...expected()]
      .filter(([name]) => !(name in NO_PAGE) && !hasCaller(name, text))
      .map(([name, pages]) => `${name} (${pages.join(", ")})`);
    expect(missing).toEqual([]);
  });

  it("keeps the exceptions to commands that really have no caller", () => {
    const called = Object.keys(NO_PAGE).filter((name) => hasCaller(name, text));
    const unlisted = Object.keys(NO_PAGE).filter((name) => !expected().has(name));
    expect({ called, unlisted }).toEqual({ called: [], unlisted: [] });
  });

  it.each([
    ["a client method reached", "await commands.homeKpiConfigGet(id)", "home_kpi_config_get", true],
    ["a client method on a new line", "commands\n      .personalPassRun(a)", "personal_pass_run", true],
    ["the name sent by the page itself", 'callBare("tenant_list")', "tenant_list", true],
    ["a longer method that only starts the same", "commands.marketingPublishReviewPolicySet(t)", "marketing_publish_review_policy", false],
    ["the name in prose", "reads the tenant list", "tenant_list", false],
  ])("counts %s", (_, source, name, found) => {
    expect(hasCaller(name, source)).toBe(found);
  });
});
