import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { Room } from "../WatercoolerPage";
import { WishDesk, WishDetail } from "../WishesPage";

const wish = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  tenant_id: "acme",
  author: "tenant:ana",
  raw_text: `Wish ${id}`,
  lane: null,
  status: "submitted",
  triage_metadata: null,
  destination: null,
  watercooler_room_id: null,
  build_id: null,
  catalog_item_id: null,
  created_at: "2026-12-01T10:00:00Z",
  updated_at: "2026-12-01T10:00:00Z",
  demand_count: 1,
  published_plan: null,
  ...over,
});

const message = (id: string, parent: string | null = null) => ({
  message_id: id,
  gathering_id: "the-watercooler",
  author_id: "user_a",
  author_kind: "member",
  body: `Body ${id}`,
  parent_id: parent,
  created_at: "t",
});

const page = (messages: unknown[]) => ({
  tenant_id: "acme",
  room_available: true,
  gathering_id: "the-watercooler",
  messages,
  next_before: null,
});

async function mount(node: React.ReactNode, handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(<LocaleProvider>{node}</LocaleProvider>);
  await act(() => flush(20));
  return bridge;
}

afterEach(() => window.history.replaceState(null, "", "/"));

describe("wishes page", () => {
  it("lists newest first, counts a record it cannot show, and says a repeated filing was joined", async () => {
    window.history.replaceState(null, "", "/wishes/?compose=1");
    const bridge = await mount(<WishDesk tenantId="acme" />, {
      wish_list: () => [
        wish("w-1", { created_at: "2026-12-01T10:00:00Z" }),
        wish("w-2", { created_at: "2026-12-03T10:00:00Z" }),
        wish("w-3", { status: "archived" }),
      ],
      wish_submit: () => ({ wish: wish("w-1", { demand_count: 2 }) }),
    });
    const rows = screen.getByTestId("wish-list").querySelectorAll("li");
    expect([...rows].map((r) => r.dataset.testid)).toEqual(["wish-w-2", "wish-w-1"]);
    expect(screen.getByText("1 wish this version cannot show was left out.")).toBeTruthy();

    fireEvent.change(screen.getByTestId("wish-text"), { target: { value: "Wish w-1" } });
    fireEvent.click(screen.getByRole("button", { name: "File it" }));
    await act(() => flush(20));
    expect(bridge.callsOf("wish_submit")).toEqual([{ tenantId: "acme", rawText: "Wish w-1" }]);
    expect(screen.getByTestId("wish-notice").textContent).toBe("Someone already wished for this: your wish was joined to it.");
    expect(bridge.callsOf("wish_list")).toHaveLength(2);
  });

  it("shows a wish the runtime does not have as not found, never as no access", async () => {
    await mount(<WishDetail tenantId="acme" wishId="w-9" onClose={() => {}} />, {
      wish_get: () => {
        throw "runtime error: runtime returned 404";
      },
    });
    expect(screen.getByTestId("wish-not-found").textContent).toBe("This wish was not found.");
    expect(screen.queryByText(/access/)).toBeNull();
  });
});

describe("room", () => {
  it("puts replies under their parent and never re-sends a post whose answer was lost", async () => {
    const bridge = await mount(<Room scopeId="acme" gatheringId="the-watercooler" />, {
      room_list_messages: () => page([message("m1"), message("m2", "m1")]),
      room_messages_since: () => page([]),
      room_post_message: () => {
        throw "delivery_unknown: runtime response read failed after 2xx: connection reset";
      },
      room_becomes_brain: () => ({}),
    });
    expect(screen.getByTestId("message-m1").querySelector('[data-testid="message-m2"]')).toBeTruthy();

    fireEvent.change(screen.getByTestId("room-text"), { target: { value: "Hello" } });
    fireEvent.click(screen.getByRole("button", { name: "Post" }));
    await act(() => flush(20));
    expect(bridge.callsOf("room_post_message")).toHaveLength(1);
    expect(screen.getByText(/may have arrived/)).toBeTruthy();
    expect(bridge.callsOf("room_list_messages").length).toBeGreaterThanOrEqual(2);
  });

  it("reuses the decision's key on a retry and says when it was already saved", async () => {
    let attempt = 0;
    const bridge = await mount(<Room scopeId="acme" gatheringId="the-watercooler" />, {
      room_list_messages: () => page([]),
      room_messages_since: () => page([]),
      room_becomes_brain: () => {
        attempt += 1;
        if (attempt === 1) throw "delivery_unknown: runtime response parse failed after 2xx: EOF";
        return { tenant_id: "acme", gathering_id: "the-watercooler", written: true, created: false, sha8: "abcd1234", recap_message_id: null };
      },
    });
    fireEvent.change(screen.getByTestId("room-decision"), { target: { value: "Ship on Friday" } });
    const save = screen.getByRole("button", { name: "Save decision to the brain" });
    fireEvent.click(save);
    await act(() => flush(20));
    fireEvent.click(save);
    await act(() => flush(20));
    const keys = bridge.callsOf("room_becomes_brain").map((a) => (a as { idempotencyKey: string }).idempotencyKey);
    expect(keys).toHaveLength(2);
    expect(keys[0]).toBe(keys[1]);
    expect(screen.getByTestId("room-decision-outcome").textContent).toBe("Already saved.");
  });
});
