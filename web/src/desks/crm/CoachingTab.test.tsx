import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { CoachingNote } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { coachingTexts } from "./coaching-texts";
import { CoachingTab, newestFirst } from "./CoachingTab";

function note(noteId: string, savedAt: string, quote?: string): CoachingNote {
  return { noteId, dealId: "acme-pilot", source: "email", notes: [{ kind: "ask", text: `Note ${noteId}`, ...(quote ? { quote } : {}) }], savedAt };
}

async function mount(handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <CoachingTab tenantId="t-1" accountId="work" />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

describe("CoachingTab", () => {
  const en = coachingTexts.en;
  it.each([
    ["connected", en.connected],
    ["reconnect", en.reconnect],
    ["not_connected", en.notConnected],
    ["not_signed_in", en.notSignedIn],
    ["not_granted", en.notGranted],
    ["unavailable", en.unavailable],
    ["a state from a newer back end", en.unavailable],
  ])("shows the mail state %s with its fix", async (state, text) => {
    const bridge = await mount({ crm_email_connection: () => ({ state }), crm_coaching_notes: () => [] });
    expect(screen.getByRole("status").textContent).toBe(text);
    expect(bridge.callsOf("crm_email_connection")).toEqual([{ crmTenant: "t-1", accountId: "work" }]);
  });

  it("lists the notes newest first with the seller's quoted words, and checks the mail again", async () => {
    const bridge = await mount({
      crm_email_connection: () => ({ state: "connected" }),
      crm_coaching_notes: () => [note("old", "2026-03-01T08:00:00Z"), note("new", "2026-03-05T08:00:00Z", "I will send the plan Friday")],
    });
    const items = screen.getAllByRole("listitem").map((li) => li.textContent ?? "");
    expect(items[0]).toContain("Note new");
    expect(items[0]).toContain("I will send the plan Friday");
    expect(items[1]).toContain("Note old");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: en.checkAgain }));
      await flush(20);
    });
    expect(bridge.callsOf("crm_email_connection")).toHaveLength(2);
  });

  it("says when nothing is kept", async () => {
    await mount({ crm_email_connection: () => ({ state: "connected" }), crm_coaching_notes: () => [] });
    expect(screen.getByText(en.notesEmpty)).toBeTruthy();
  });

  it("shows a notes failure as the back end words it", async () => {
    await mount({
      crm_email_connection: () => ({ state: "connected" }),
      crm_coaching_notes: () => {
        throw "runtime error: coaching notes unreadable";
      },
    });
    expect(screen.getByText(/coaching notes unreadable/)).toBeTruthy();
    expect(screen.queryByText(en.notesEmpty)).toBeNull();
  });

  it("keeps equal save times in the order given", () => {
    const order = newestFirst([note("a", "2026-03-01"), note("b", "2026-03-02"), note("c", "2026-03-01")]).map((n) => n.noteId);
    expect(order).toEqual(["b", "a", "c"]);
  });
});
