import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import type { Scope } from "../../shell/scope-model";
import { flush, installBridge } from "../../test/fake-bridge";
import { ConnectWishes } from "./ConnectWishes";

const scope = { current: null as Scope | null };
vi.mock("../../shell/scope", () => ({ useScope: () => scope }));

const wish = (id: string, raw_text: string, created_at: string) => ({
  id, tenant_id: "acme", author: "tenant:u1", raw_text, lane: null, status: "submitted", triage_metadata: null, destination: null,
  watercooler_room_id: null, build_id: null, catalog_item_id: null, created_at, updated_at: created_at, demand_count: 1, published_plan: null,
});

async function mount(current: Scope) {
  scope.current = current;
  const filed = [wish("w1", "A Notion sync", "2026-12-01")];
  const bridge = installBridge({
    wish_list: () => filed,
    wish_submit: (args) => {
      const made = wish(`w${filed.length + 1}`, (args as { rawText: string }).rawText, "2026-12-02");
      filed.push(made);
      return { wish: made };
    },
  });
  render(
    <LocaleProvider>
      <ConnectWishes />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

describe("wishes on Connect", () => {
  it("lists the company workspace's wishes and files a new one there", async () => {
    const bridge = await mount({ id: "acme", name: "Acme", type: "company", provisioned: true });
    expect(bridge.callsOf("wish_list")).toEqual([{ tenantId: "acme" }]);
    expect(screen.getByTestId("connect-wish-w1").textContent).toContain("A Notion sync");
    fireEvent.click(screen.getByRole("button", { name: "File a wish" }));
    fireEvent.change(screen.getByLabelText("What do you wish Velmoria could do?"), { target: { value: "Read our Jira board" } });
    fireEvent.click(screen.getByRole("button", { name: "File it" }));
    await act(() => flush(20));
    expect(bridge.callsOf("wish_submit")).toEqual([{ tenantId: "acme", rawText: "Read our Jira board" }]);
    expect(screen.getByTestId("wish-notice").textContent).toBe("Your wish was filed.");
    // Newest first, read again after the filing.
    expect([...screen.getByTestId("connect-wishes").querySelectorAll("li a")].map((a) => a.textContent)).toEqual([
      "Read our Jira board",
      "A Notion sync",
    ]);
  });

  it.each<[string, Scope]>([
    ["a private workspace", { id: "me", name: "Private", type: "personal", provisioned: true }],
    ["the Private choice before it exists", { id: "private", name: "Private", type: "personal", provisioned: false }],
  ])("in %s says wishes belong to a company workspace and reads none", async (_, current) => {
    const bridge = await mount(current);
    expect(screen.getByText(/Wishes are filed for a company workspace/)).toBeTruthy();
    expect(bridge.callsOf("wish_list")).toEqual([]);
  });
});
