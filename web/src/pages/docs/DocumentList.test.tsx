import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { DocumentList } from "./DocumentList";
import { catalog, entry } from "./fixtures";

function list(files = [entry("a.md"), entry("b.txt")], handlers: Record<string, Handler> = {}) {
  const bridge = installBridge(handlers);
  const chosen: string[] = [];
  render(
    <LocaleProvider>
      <DocumentList scopeId="ws1" catalog={catalog(files)} chosen={null} onChoose={(e) => chosen.push(e.relativePath)} />
    </LocaleProvider>,
  );
  return { bridge, chosen };
}

async function search(term: string) {
  fireEvent.change(screen.getByRole("searchbox", { name: "Search documents" }), { target: { value: term } });
  fireEvent.click(screen.getByRole("button", { name: "Search" }));
  await act(() => flush(10));
}

// Read straight from the rows: role queries over two hundred of them are slow.
const names = () => Array.from(document.querySelectorAll(".docs-entry strong")).map((s) => s.textContent);

describe("the document list", () => {
  it("shows the catalog's first rows and says how many of how many", () => {
    const files = Array.from({ length: 250 }, (_, i) => entry(`n${i}.md`));
    list(files);
    expect(screen.getByText("200 of 250")).toBeTruthy();
    expect(names()).toHaveLength(200);
    expect(names()[0]).toBe("n0.md");
  });

  it("shows a search page as its size of every match, asking for the largest page", async () => {
    const page = Array.from({ length: 12 }, (_, i) => entry(`plan${i}.md`));
    const { bridge } = list(undefined, {
      documents_search: () => ({ files: page, totalMatched: 40, catalogTruncated: false, access: "ready", indexedAt: 1 }),
    });
    await search("  plan ");
    expect(bridge.callsOf("documents_search")).toEqual([{ scopeId: "ws1", query: "plan", limit: 50 }]);
    expect(screen.getByText("12 of 40")).toBeTruthy();
    expect(names()).toEqual(page.map((e) => e.name));

    fireEvent.click(screen.getByRole("button", { name: "Show all" }));
    expect(screen.getByText("2 of 2")).toBeTruthy();
  });

  it.each<[string, Handler, string]>([
    ["no match", () => ({ files: [], totalMatched: 0, catalogTruncated: false, access: "ready", indexedAt: 1 }), "No document matches."],
    [
      "a failed search",
      () => {
        throw "document library is busy; try again";
      },
      "The search failed: document library is busy; try again",
    ],
  ])("tells %s apart from an empty library", async (_name, handler, sentence) => {
    list(undefined, { documents_search: handler });
    await search("zzz");
    expect(screen.getByText(sentence)).toBeTruthy();
    expect(screen.queryByRole("list")).toBeNull();
  });

  it("says a search ran over a cut catalog", async () => {
    list(undefined, { documents_search: () => ({ files: [entry("a.md")], totalMatched: 1, catalogTruncated: true, access: "partial", indexedAt: 1 }) });
    await search("a");
    expect(screen.getByText(/Not every document is listed/)).toBeTruthy();
  });

  it("shows control and direction characters in names as escapes, and asks by the real path", () => {
    const tricky = entry("invoice\u202Efdp.md", { folder: "Notes/\u0007bell\u2066" });
    const { chosen } = list([tricky, entry("line\nbreak\u0000.md")]);
    expect(names()).toEqual(["invoice\\u202Efdp.md", "line\\u000Abreak\\u0000.md"]);
    expect(screen.getByText(/Notes\/\\u0007bell\\u2066 · /)).toBeTruthy();
    const shown = document.querySelector(".docs-entries")?.textContent ?? "";
    expect(shown).not.toMatch(/[\u0000-\u001F\u007F-\u009F\u202A-\u202E\u2066-\u2069]/);
    fireEvent.click(screen.getByRole("button", { name: /invoice/ }));
    expect(chosen).toEqual(["sub/invoice\u202Efdp.md"]);
  });

  it("an empty query lists the catalog without asking the back end", async () => {
    const { bridge, chosen } = list();
    await search("   ");
    expect(bridge.callsOf("documents_search")).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: /b\.txt/ }));
    expect(chosen).toEqual(["sub/b.txt"]);
  });
});
