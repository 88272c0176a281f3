import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type {
  ConnectedDocumentCatalogResult,
  ConnectedDocumentItem,
  ConnectedDocumentPreview,
} from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { deferred, flush, installBridge, type Handler } from "../../test/fake-bridge";
import { ConnectedDocuments } from "./ConnectedDocuments";

const id = (n: number) => `doc_${n.toString(16).padStart(64, "0")}`;

function item(n: number, name: string, extra: Partial<ConnectedDocumentItem> = {}): ConnectedDocumentItem {
  return {
    documentId: id(n),
    name,
    source: "drive",
    kind: "markdown",
    mimeType: "text/markdown",
    sizeBytes: 2048,
    createdAt: null,
    modifiedAt: null,
    author: null,
    folder: "Planning",
    openUrl: null,
    previewKind: "markdown",
    ...extra,
  };
}

function page(items: ConnectedDocumentItem[], extra: Partial<ConnectedDocumentCatalogResult> = {}): ConnectedDocumentCatalogResult {
  return {
    tenantId: "ws1",
    items,
    total: items.length,
    limit: 100,
    offset: 0,
    hasMore: false,
    sources: [
      { source: "drive", label: "Google Drive", status: "ready", documentCount: 5, lastSuccessAt: null, failureReason: null },
      { source: "github", label: "GitHub", status: "attention", documentCount: 3, lastSuccessAt: null, failureReason: "Token expired." },
    ],
    kindCounts: [
      { kind: "markdown", documentCount: 2 },
      { kind: "text", documentCount: 1 },
    ],
    ...extra,
  };
}

function preview(n: number, extra: Partial<ConnectedDocumentPreview> = {}): ConnectedDocumentPreview {
  return {
    documentId: id(n),
    name: "Launch plan.md",
    source: "drive",
    kind: "markdown",
    mimeType: "text/markdown",
    content: "# Launch plan\n\n<script>window.hacked = 1</script>\n<b>bold tag</b>\n\n- Brief the **team**\n",
    truncated: false,
    openUrl: "https://docs.google.com/document/d/x",
    ...extra,
  };
}

async function mount(handlers: Record<string, Handler>, scopeId = "ws1") {
  const bridge = installBridge(handlers);
  const view = render(
    <LocaleProvider>
      <ConnectedDocuments scopeId={scopeId} />
    </LocaleProvider>,
  );
  await act(() => flush(10));
  return { bridge, view };
}

const catalogCalls = (bridge: ReturnType<typeof installBridge>) => bridge.callsOf("connected_documents_catalog");

afterEach(() => {
  vi.useRealTimers();
  window.localStorage.clear();
});

describe("the connected documents", () => {
  it("reads the first page of 100 and shows the sources, the count and the kind counts", async () => {
    const { bridge } = await mount({ connected_documents_catalog: () => page([item(1, "Launch plan.md"), item(2, "Notes.txt")], { total: 340, hasMore: true }) });
    expect(catalogCalls(bridge)).toEqual([{ scopeId: "ws1", query: null, source: null, kind: null, limit: 100, offset: 0 }]);
    expect(screen.getByText("1–2 of 340")).toBeTruthy();
    const strip = screen.getByRole("list", { name: "Source" });
    expect(within(strip).getByText("Needs attention")).toBeTruthy();
    expect(within(strip).getByText(/Token expired\./)).toBeTruthy();
    const kinds = screen.getByRole("combobox", { name: "Kind" });
    expect(within(kinds).getByRole("option", { name: "Markdown (2)" })).toBeTruthy();
    expect(within(kinds).getByRole("option", { name: "PDF (0)" })).toBeTruthy();
  });

  it("searches once typing rests, and a filter or a search starts again at the first page", async () => {
    vi.useFakeTimers();
    const { bridge } = await mount({ connected_documents_catalog: () => page([item(1, "Launch plan.md")], { total: 250, hasMore: true }) });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Next" }));
      await flush(10);
    });
    expect(catalogCalls(bridge).at(-1)).toMatchObject({ offset: 100 });

    fireEvent.change(screen.getByRole("searchbox", { name: "Search connected documents" }), { target: { value: "pl" } });
    fireEvent.change(screen.getByRole("searchbox", { name: "Search connected documents" }), { target: { value: " plan " } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(200);
    });
    const before = catalogCalls(bridge).length;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(200);
    });
    expect(catalogCalls(bridge).slice(before).at(-1)).toEqual({ scopeId: "ws1", query: "plan", source: null, kind: null, limit: 100, offset: 0 });
    const asked = catalogCalls(bridge) as { query: string | null; offset: number }[];
    expect(asked.some((c) => c.query === "pl")).toBe(false);
    expect(asked.some((c) => c.query === "plan" && c.offset !== 0)).toBe(false);

    await act(async () => {
      fireEvent.change(screen.getByRole("combobox", { name: "Source" }), { target: { value: "github" } });
      await flush(10);
    });
    await act(async () => {
      fireEvent.change(screen.getByRole("combobox", { name: "Kind" }), { target: { value: "text" } });
      await flush(10);
    });
    expect(catalogCalls(bridge).at(-1)).toEqual({ scopeId: "ws1", query: "plan", source: "github", kind: "text", limit: 100, offset: 0 });
  });

  it("says when nothing matches and when the catalogue could not be read", async () => {
    const { bridge } = await mount({ connected_documents_catalog: () => page([]) });
    expect(screen.getByText("No document has been synced from Google Drive, OneDrive or GitHub yet.")).toBeTruthy();
    bridge.handlers.connected_documents_catalog = () => {
      throw "runtime error: connected documents runtime is unreachable";
    };
    await act(async () => {
      fireEvent.change(screen.getByRole("combobox", { name: "Source" }), { target: { value: "onedrive" } });
      await flush(10);
    });
    expect(screen.getByRole("alert").textContent).toBe(
      "The connected documents could not be read: runtime error: connected documents runtime is unreachable",
    );
  });

  it("prepares a safe preview: Markdown without raw HTML, a truncated mark, and Open through the back end", async () => {
    const answer = deferred<ConnectedDocumentPreview>();
    const { bridge } = await mount({
      connected_documents_catalog: () => page([item(1, "Launch plan.md"), item(2, "Field log.txt", { kind: "text", previewKind: "text" })]),
      connected_documents_preview: () => answer.promise,
      connected_documents_lookup: () => page([]),
      open_external_url: () => null,
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: /Launch plan\.md/ }));
      await flush(10);
    });
    expect(screen.getByText("Preparing a safe preview…")).toBeTruthy();
    await act(async () => {
      answer.resolve(preview(1, { truncated: true }));
      await flush(10);
    });
    expect(bridge.callsOf("connected_documents_preview")).toEqual([{ scopeId: "ws1", documentId: id(1) }]);
    expect(screen.getByRole("heading", { name: "Launch plan" })).toBeTruthy();
    expect(document.querySelector(".docs-connected-preview script, .docs-connected-preview b")).toBeNull();
    expect((window as unknown as { hacked?: number }).hacked).toBeUndefined();
    expect(screen.getByText("This preview was cut short; open the document to read all of it.")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Open" }));
      await flush(10);
    });
    expect(bridge.callsOf("open_external_url")).toEqual([{ url: "https://docs.google.com/document/d/x" }]);

    bridge.handlers.connected_documents_preview = () =>
      preview(2, { name: "Field log.txt", kind: "text", content: "<i>day one</i>", openUrl: null });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: /Field log\.txt/ }));
      await flush(10);
    });
    expect(screen.getByText("<i>day one</i>")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Open" })).toBeNull();
  });

  it("keeps a recent list per workspace and reads it again by id, leaving out what the catalogue lost", async () => {
    const first = await mount({
      connected_documents_catalog: () => page([item(1, "Launch plan.md"), item(2, "Notes.txt")]),
      connected_documents_preview: () => preview(1),
      connected_documents_lookup: () => page([item(1, "Launch plan.md")]),
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: /Notes\.txt/ }));
      await flush(10);
    });
    await act(async () => {
      fireEvent.click(screen.getAllByRole("button", { name: /Launch plan\.md/ })[0]);
      await flush(10);
    });
    first.view.unmount();

    const again = await mount({
      connected_documents_catalog: () => page([]),
      connected_documents_lookup: () => page([item(1, "Launch plan.md", { name: "Launch plan v2.md" })]),
    });
    expect(again.bridge.callsOf("connected_documents_lookup")).toEqual([{ scopeId: "ws1", documentIds: [id(1), id(2)] }]);
    const recent = screen.getByRole("heading", { name: "Recent" }).parentElement as HTMLElement;
    expect(within(recent).getByRole("button", { name: /Launch plan v2\.md/ })).toBeTruthy();
    expect(within(recent).queryByRole("button", { name: /Notes\.txt/ })).toBeNull();
  });

  it("keeps the documents marked important per workspace, first in their own list, until the mark is taken away", async () => {
    const catalogue = () => page([item(1, "Launch plan.md"), item(2, "Notes.txt")]);
    const first = await mount({
      connected_documents_catalog: catalogue,
      connected_documents_preview: () => preview(2),
      connected_documents_lookup: (args) =>
        page([item(1, "Launch plan.md"), item(2, "Notes.txt")].filter((d) => ((args as { documentIds: string[] }).documentIds).includes(d.documentId))),
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: /Notes\.txt/ }));
      await flush(10);
    });
    const mark = screen.getByRole("button", { name: "Mark as important" });
    expect(mark.getAttribute("aria-pressed")).toBe("false");
    await act(async () => {
      fireEvent.click(mark);
      await flush(10);
    });
    const important = () => screen.getByRole("heading", { name: "Important" }).parentElement as HTMLElement;
    expect(within(important()).getByRole("button", { name: /Notes\.txt/ })).toBeTruthy();
    expect(within(important()).queryByRole("button", { name: /Launch plan\.md/ })).toBeNull();
    first.view.unmount();

    // Another workspace keeps a list of its own.
    const other = await mount({ connected_documents_catalog: () => page([]), connected_documents_lookup: () => page([]) }, "ws2");
    expect(other.bridge.callsOf("connected_documents_lookup")).toEqual([]);
    expect(screen.queryByRole("heading", { name: "Important" })).toBeNull();
    other.view.unmount();

    // Read again by id when the page opens, until the mark is taken away.
    await mount({
      connected_documents_catalog: catalogue,
      connected_documents_preview: () => preview(2),
      connected_documents_lookup: () => page([item(2, "Notes.txt")]),
    });
    expect(within(important()).getByRole("button", { name: /Notes\.txt/ })).toBeTruthy();
    await act(async () => {
      fireEvent.click(within(important()).getByRole("button", { name: /Notes\.txt/ }));
      await flush(10);
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Remove from important" }));
      await flush(10);
    });
    expect(screen.queryByRole("heading", { name: "Important" })).toBeNull();
    expect(JSON.parse(window.localStorage.getItem("velmoria.studio.connectedDocs.important.ws1") ?? "null")).toEqual([]);
  });
});
