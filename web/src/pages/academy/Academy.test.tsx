import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { CatalogBrowseResult, CatalogItemPublicDto } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { deferred, flush, installBridge, type Handler } from "../../test/fake-bridge";
import { Academy } from "./Academy";
import { mayInstall, uncertainFailure } from "./install-guard";
import { academyTexts } from "./texts";

const t = academyTexts.en;

function cert(id: string, over: Partial<CatalogItemPublicDto> = {}): CatalogItemPublicDto {
  return {
    item_id: id,
    name: `Cert ${id}`,
    mushroom: "sales",
    classification: "certification",
    description: `What ${id} teaches.`,
    price_model: "free",
    price_cents: 0,
    currency: "USD",
    version: "1.0.0",
    creator_tenant_id: "maker",
    installed: false,
    ...over,
  };
}

function receipt(id: string) {
  return { item_id: id, version: "1.0.0", txn_id: null, payout_status: "none", legal_status: "ok", consent_manifest_ref: null, installed_at: "2026-12-19T10:00:00Z", active: true };
}

async function academy(handlers: Record<string, Handler>, browse: CatalogBrowseResult = { items: [cert("c1"), cert("c2", { price_model: "one_time", price_cents: 4900, currency: "EUR" })], dropped_count: 0, partial: false }) {
  const bridge = installBridge({ catalog_browse: () => browse, ...handlers });
  render(
    <LocaleProvider>
      <Academy tenantId="acme" />
    </LocaleProvider>,
  );
  await act(() => flush(10));
  return bridge;
}

async function openItem(name: string) {
  fireEvent.click(screen.getByRole("button", { name: `${t.view}: ${name}` }));
  await act(() => flush(10));
}

describe("the academy", () => {
  it.each<[string, CatalogBrowseResult, string[], string[]]>([
    ["an empty catalog", { items: [], dropped_count: 0, partial: false }, [t.empty], [t.partial]],
    ["dropped rows", { items: [cert("c1")], dropped_count: 3, partial: false }, [t.dropped(3)], [t.partial, t.empty]],
    ["one dropped row in a full page", { items: [cert("c1")], dropped_count: 1, partial: true }, [t.dropped(1), t.partial], [t.empty]],
    ["only dropped rows", { items: [], dropped_count: 2, partial: false }, [t.dropped(2), t.empty], []],
  ])("tells %s", async (_name, browse, shown, absent) => {
    const bridge = await academy({}, browse);
    expect(bridge.callsOf("catalog_browse")).toEqual([{ tenantId: "acme" }]);
    for (const text of shown) expect(screen.getByText(text)).toBeTruthy();
    for (const text of absent) expect(screen.queryByText(text)).toBeNull();
  });

  it("opens an item's detail with what the teammate learns, enrolls, and shows it installed", async () => {
    const bridge = await academy({ catalog_get_item: (a) => cert((a as { itemId: string }).itemId), catalog_install: (a) => receipt((a as { itemId: string }).itemId) });
    await openItem("Cert c2");
    expect(bridge.callsOf("catalog_get_item")).toEqual([{ tenantId: "acme", itemId: "c2" }]);
    const learns = screen.getByRole("region", { name: t.learns });
    expect(learns.textContent).toBe(`${t.learns}What c2 teaches.`);
    fireEvent.click(screen.getByRole("button", { name: t.enroll }));
    await act(() => flush(10));
    expect(bridge.callsOf("catalog_install")).toEqual([{ tenantId: "acme", itemId: "c2" }]);
    expect(screen.getByText(t.installed)).toBeTruthy();
    expect(screen.queryByRole("button", { name: t.enroll })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: t.back }));
    await act(() => flush(5));
    const row = screen.getAllByRole("listitem").find((li) => li.textContent?.includes("Cert c2"));
    expect(row?.textContent).toContain(t.installed);
  });

  it("sends one install however often Enroll is clicked while it is in flight", async () => {
    const answer = deferred<unknown>();
    const bridge = await academy({ catalog_get_item: () => cert("c1"), catalog_install: () => answer.promise });
    await openItem("Cert c1");
    const enroll = screen.getByRole("button", { name: t.enroll });
    fireEvent.click(enroll);
    fireEvent.click(enroll);
    fireEvent.click(screen.getByRole("button", { name: t.enrolling }));
    await act(async () => {
      answer.resolve(receipt("c1"));
      await flush(10);
    });
    expect(bridge.callsOf("catalog_install")).toHaveLength(1);
  });

  it("offers no Enroll for an item that reads installed", async () => {
    const bridge = await academy({ catalog_get_item: () => cert("c1", { installed: true }) }, { items: [cert("c1", { installed: true })], dropped_count: 0, partial: false });
    await openItem("Cert c1");
    expect(screen.queryByRole("button", { name: t.enroll })).toBeNull();
    expect(within(screen.getByRole("article")).getByRole("status").textContent).toBe(t.installed);
    expect(bridge.callsOf("catalog_install")).toEqual([]);
  });

  it("after an uncertain failure reads the item again and shows it installed when it landed", async () => {
    let reads = 0;
    const bridge = await academy({
      catalog_get_item: () => cert("c1", { installed: ++reads > 1 }),
      catalog_install: () => {
        throw "runtime error: runtime unreachable: operation timed out";
      },
    });
    await openItem("Cert c1");
    fireEvent.click(screen.getByRole("button", { name: t.enroll }));
    await act(() => flush(15));
    expect(bridge.callsOf("catalog_get_item")).toHaveLength(2);
    expect(screen.getByText(t.installed)).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("after a refusal says so and reads nothing again", async () => {
    const bridge = await academy({
      catalog_get_item: () => cert("c1"),
      catalog_install: () => {
        throw "runtime error: runtime returned 404";
      },
    });
    await openItem("Cert c1");
    fireEvent.click(screen.getByRole("button", { name: t.enroll }));
    await act(() => flush(15));
    expect(bridge.callsOf("catalog_get_item")).toHaveLength(1);
    expect(screen.getByRole("alert").textContent).toContain(t.notFound);
    expect(screen.getByRole("button", { name: t.enroll })).toBeTruthy();
  });

  it.each([
    ["en", "Certification · Free", "Certification · Free · Installed"],
    ["es", "Certificación · Gratis", "Certificación · Gratis · Instalada"],
  ] as const)("in %s lists each item as a row: its name over its kind and price by their names, the details button at its end", async (language, plain, installed) => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    await academy({}, { items: [cert("c1"), cert("c2", { installed: true }), cert("c3", { classification: "bundle" })], dropped_count: 0, partial: false });
    window.localStorage.clear();
    const rows = screen.getAllByRole("listitem");
    const part = (row: HTMLElement, name: string) => row.querySelector(`.list-row-${name}`)?.textContent;
    expect(rows.map((row) => [part(row, "title"), part(row, "detail")])).toEqual([
      ["Cert c1", plain],
      ["Cert c2", installed],
      // A kind this version has no name for is left out rather than shown as the catalog's word.
      ["Cert c3", plain.split(" · ")[1]],
    ]);
    for (const row of rows) expect(row.querySelector(".list-row-trail button")).not.toBeNull();
    expect(document.body.textContent).not.toMatch(/certification|bundle/);
  });

  it("shows a draft's 404 as not found, not as a raw error", async () => {
    await academy({ catalog_get_item: () => { throw "runtime error: runtime returned 404"; } });
    await openItem("Cert c1");
    expect(screen.getByRole("alert").textContent).toContain(t.notFound);
    expect(screen.queryByText(/runtime error/)).toBeNull();
  });

  it.each<[boolean, string[], string, boolean]>([
    [false, [], "c1", true],
    [true, [], "c1", false],
    [false, ["c1"], "c1", false],
    [false, ["c2"], "c1", true],
  ])("may install (installed %s, in flight %j, %s) → %s", (installed, flying, id, may) =>
    expect(mayInstall({ item_id: id, installed }, new Set(flying))).toBe(may),
  );

  it.each([
    ["runtime error: runtime returned 404", false],
    ["runtime error: runtime returned 403", false],
    ["runtime error: invalid scope id", false],
    ["runtime error: runtime returned 502", true],
    ["runtime error: runtime unreachable: reset", true],
    ["runtime error: enrollment returned an incomplete response", true],
    ["runtime error: runtime response read failed: too large", true],
  ])("%s is uncertain: %s", (error, uncertain) => expect(uncertainFailure(error)).toBe(uncertain));
});
