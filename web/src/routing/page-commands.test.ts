import { describe, expect, it } from "vitest";
import { PAGE_COMMANDS } from "../test/route-commands";
import { closure, importGraph, importedSpecifiers, resolveImport } from "../test/import-graph";

// Every command a page is expected to call is called from that page itself: from the files its
// entries import, transitively. A command only another page calls is a feature this page lacks,
// and one that only the generated client knows is a feature nobody can reach.

const globbed = import.meta.glob<string>(["../**/*.ts", "../**/*.tsx", "!../**/*.test.*", "!../test/**", "!../generated/**"], {
  eager: true,
  query: "?raw",
  import: "default",
});
const sources = Object.fromEntries(Object.entries(globbed).map(([path, text]) => [path.replace(/^\.\.\//, ""), text]));
const graph = importGraph(sources);
// The route table lazily loads every page; a page that links through it does not load them all.
const ROUTE_TABLE = "routing/routes.tsx";
// A desk page loads the one canvas of its desk from the canvas table: the canvases it does not
// show are not its own.
const CANVAS_TABLE = "pages/desk/canvases.ts";
const CANVASES = graph.get(CANVAS_TABLE) ?? [];

/** The text of every file a page loads from its entries. */
function pageText(entries: string[]): string {
  const own = new Map(graph).set(
    CANVAS_TABLE,
    CANVASES.filter((c) => entries.includes(c)),
  );
  return [...closure(own, entries, new Set([ROUTE_TABLE]))].map((file) => sources[file]).join("\n");
}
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

  it("names entries that are sources of the interface", () => {
    const absent = PAGE_COMMANDS.flatMap(({ page, entries }) => entries.filter((e) => !(e in sources)).map((e) => `${page}: ${e}`));
    expect(absent).toEqual([]);
  });

  it("finds every command a page names within what that page loads", () => {
    const missing = PAGE_COMMANDS.flatMap(({ page, entries, commands, families = [], elsewhere = {} }) => {
      const own = pageText(entries);
      const names = [...commands, ...families.flatMap((prefix) => generated.filter((c) => c.startsWith(prefix)))];
      return [...new Set(names)]
        .filter((name) => !(name in NO_PAGE) && !(name in elsewhere) && !hasCaller(name, own))
        .map((name) => `${page}: ${name}`);
    });
    expect(missing).toEqual([]);
  });

  it("keeps a page's exceptions to family members it really does not call, and another page does", () => {
    const wrong = PAGE_COMMANDS.flatMap(({ page, entries, families = [], elsewhere = {} }) => {
      const own = pageText(entries);
      return Object.keys(elsewhere)
        .filter((name) => hasCaller(name, own) || !families.some((f) => name.startsWith(f)) || !hasCaller(name, text))
        .map((name) => `${page}: ${name}`);
    });
    expect(wrong).toEqual([]);
  });

  it("follows a desk's canvas and the desk page around it, not the other canvases", () => {
    expect(CANVASES).toContain("desks/crm/CrmCanvas.tsx");
    expect(hasCaller("engineering_roadmap", pageText(["pages/DeskPage.tsx", "desks/team/EngineeringCanvas.tsx"]))).toBe(true);
    expect(hasCaller("engineering_roadmap", pageText(["pages/DeskPage.tsx", "desks/crm/CrmCanvas.tsx"]))).toBe(false);
    expect(hasCaller("engineering_roadmap", pageText(["pages/HomePage.tsx"]))).toBe(false);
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

describe("the import graph a page is followed through", () => {
  it.each([
    ["a named import", 'import { a } from "./a";', ["./a"]],
    ["a type import", 'import type { A } from "../lib/a";', ["../lib/a"]],
    ["a default and named import over lines", 'import X, {\n  y,\n} from "./x";', ["./x"]],
    ["a re-export", 'export { a } from "./a";\nexport * from "./b";', ["./a", "./b"]],
    ["a lazy import", 'lazy(() => import("../desks/crm/CrmCanvas"))', ["../desks/crm/CrmCanvas"]],
    ["a side-effect import", 'import "./styles.css";', ["./styles.css"]],
    ["a package", 'import { useState } from "react";', []],
    ["an import in a comment", '// import { a } from "./a";\n/* import("./b") */', []],
  ])("reads %s", (_, source, specifiers) => {
    expect(importedSpecifiers(source)).toEqual(specifiers);
  });

  it("resolves a specifier to a file with its extension or an index, and nothing else", () => {
    const files = new Set(["pages/A.tsx", "lib/b.ts", "lib/c/index.ts"]);
    expect(resolveImport("pages/Page.tsx", "./A", files)).toBe("pages/A.tsx");
    expect(resolveImport("pages/Page.tsx", "../lib/b", files)).toBe("lib/b.ts");
    expect(resolveImport("pages/Page.tsx", "../lib/c", files)).toBe("lib/c/index.ts");
    expect(resolveImport("pages/Page.tsx", "./Missing", files)).toBeNull();
  });

  it("follows imports transitively and stops at the files it is told to keep out", () => {
    const g = importGraph({ "a.ts": 'import "./b";', "b.ts": 'import("./c");', "c.ts": 'import "./a";', "d.ts": "" });
    expect([...closure(g, ["a.ts"])].sort()).toEqual(["a.ts", "b.ts", "c.ts"]);
    expect([...closure(g, ["a.ts"], new Set(["b.ts"]))]).toEqual(["a.ts"]);
  });
});
