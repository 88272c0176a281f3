import { render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { broadcast, BroadcastEvents } from "./events";
import { STORAGE_PREFIX } from "./storage";
import {
  grantedToolKeysFor,
  readToolGrants,
  sanitizeToolKey,
  setToolGranted,
  toolKey,
  useToolGrants,
  writeDeskToolGrants,
} from "./tool-grants";

const stored = (tenant: string) => window.localStorage.getItem(`${STORAGE_PREFIX}toolGrants.${tenant}`);
const store = (tenant: string, value: unknown) =>
  window.localStorage.setItem(`${STORAGE_PREFIX}toolGrants.${tenant}`, JSON.stringify(value));

/** Every grants-changed event sent while `run` runs, by its detail. */
function changes(run: () => void): unknown[] {
  const seen: unknown[] = [];
  const on = (e: Event) => seen.push(e instanceof CustomEvent ? e.detail : undefined);
  window.addEventListener(BroadcastEvents.toolGrantsChanged, on);
  try {
    run();
  } finally {
    window.removeEventListener(BroadcastEvents.toolGrantsChanged, on);
  }
  return seen;
}

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

describe("tool keys", () => {
  it.each([
    ["mcp:memory", "mcp:memory"],
    ["connector:local_documents", "connector:local_documents"],
    ["mcp:  my server  ", "mcp:my server"],
    ["mcp:", null],
    ["mcp:   ", null],
    ["tool:memory", null],
    ["MCP:memory", null],
    ["memory", null],
    ["mcp:bad\u0007name", null],
    [`mcp:${"x".repeat(129)}`, null],
    [`mcp:${"x".repeat(128)}`, `mcp:${"x".repeat(128)}`],
    [7, null],
  ])("%j reads as %j", (raw, clean) => {
    expect(sanitizeToolKey(raw)).toBe(clean);
  });

  it("makes a key from a kind and an id, trimmed", () => {
    expect(toolKey("mcp", " everything ")).toBe("mcp:everything");
    expect(toolKey("connector", "")).toBeNull();
  });
});

describe("the stored grants", () => {
  it("reads only the desks and keys that make sense, each key once", () => {
    store("acme", {
      research: ["mcp:memory", "mcp:memory", "bogus", 4, "connector:local_documents"],
      "Bad Desk": ["mcp:memory"],
      sales: "mcp:memory",
      ops: [],
    });
    expect(readToolGrants("acme")).toEqual({ research: ["mcp:memory", "connector:local_documents"] });
    store("acme", ["mcp:memory"]);
    expect(readToolGrants("acme")).toEqual({});
    window.localStorage.setItem(`${STORAGE_PREFIX}toolGrants.acme`, "{not json");
    expect(grantedToolKeysFor("acme", "research")).toEqual([]);
  });

  it("a run outside a workspace has no grants", () => {
    store("acme", { research: ["mcp:memory"] });
    expect(grantedToolKeysFor(null, "research")).toEqual([]);
    expect(grantedToolKeysFor("acme", "sales")).toEqual([]);
  });

  it("grants and withdraws per desk and workspace, telling other surfaces each time", () => {
    store("other", { research: ["mcp:memory"] });
    const seen = changes(() => {
      expect(setToolGranted("acme", "research", "mcp:memory", true)).toBe(true);
      expect(setToolGranted("acme", "research", "connector:local_documents", true)).toBe(true);
      expect(setToolGranted("acme", "sales", "mcp:memory", true)).toBe(true);
      expect(setToolGranted("acme", "research", "mcp:memory", true)).toBe(true);
    });
    expect(seen).toEqual([{ tenantId: "acme" }, { tenantId: "acme" }, { tenantId: "acme" }, { tenantId: "acme" }]);
    expect(grantedToolKeysFor("acme", "research")).toEqual(["mcp:memory", "connector:local_documents"]);
    expect(grantedToolKeysFor("acme", "sales")).toEqual(["mcp:memory"]);
    expect(setToolGranted("acme", "sales", "mcp:memory", false)).toBe(true);
    expect(JSON.parse(stored("acme")!)).toEqual({ research: ["mcp:memory", "connector:local_documents"] });
    expect(readToolGrants("other")).toEqual({ research: ["mcp:memory"] });
  });

  it("a write keeps what another surface stored meanwhile", () => {
    setToolGranted("acme", "research", "mcp:memory", true);
    store("acme", { research: ["mcp:memory"], sales: ["mcp:crm"] });
    setToolGranted("acme", "research", "mcp:memory", false);
    expect(readToolGrants("acme")).toEqual({ sales: ["mcp:crm"] });
  });

  it("refuses a key or desk that does not read, and a failed write tells nobody", () => {
    const seen = changes(() => {
      expect(setToolGranted("acme", "research", "mcp:", true)).toBe(false);
      expect(writeDeskToolGrants("acme", "Research", ["mcp:memory"])).toBe(false);
      vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
        throw new DOMException("full", "QuotaExceededError");
      });
      expect(setToolGranted("acme", "research", "mcp:memory", true)).toBe(false);
    });
    expect(seen).toEqual([]);
    expect(stored("acme")).toBeNull();
  });
});

function Granted({ tenant, desk }: { tenant: string | null; desk: string }) {
  const { grants } = useToolGrants(tenant);
  return <p data-testid="granted">{(grants[desk] ?? []).join(",") || "-"}</p>;
}

describe("the grants hook", () => {
  it("starts empty, loads after mount and reads again on its workspace's change only", async () => {
    store("acme", { research: ["mcp:memory"] });
    const { rerender } = render(<Granted tenant="acme" desk="research" />);
    expect(screen.getByTestId("granted").textContent).toBe("mcp:memory");
    // Another workspace's write, or a bare event, is not this one's news.
    store("acme", { research: ["mcp:crm"] });
    act(() => broadcast(BroadcastEvents.toolGrantsChanged, { tenantId: "other" }));
    act(() => broadcast(BroadcastEvents.toolGrantsChanged));
    expect(screen.getByTestId("granted").textContent).toBe("mcp:memory");
    act(() => {
      setToolGranted("acme", "research", "connector:local_documents", true);
    });
    expect(screen.getByTestId("granted").textContent).toBe("mcp:crm,connector:local_documents");
    rerender(<Granted tenant={null} desk="research" />);
    expect(screen.getByTestId("granted").textContent).toBe("-");
  });
});
