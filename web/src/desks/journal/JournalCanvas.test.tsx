import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { STORAGE_PREFIX } from "../../lib/storage";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { JournalCanvas, entryStamp } from "./JournalCanvas";

async function mount(handlers: Record<string, Handler>, now = () => new Date(2026, 11, 19, 9)) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <JournalCanvas scopeId="me" now={now} />
    </LocaleProvider>,
  );
  await act(() => flush(10));
  return bridge;
}

const stored = (key: string) => {
  const raw = window.localStorage.getItem(STORAGE_PREFIX + key);
  return raw === null ? null : JSON.parse(raw);
};

async function write(body: string, floor: string, date = "") {
  fireEvent.change(screen.getByLabelText("What happened"), { target: { value: body } });
  fireEvent.change(screen.getByLabelText("Floor"), { target: { value: floor } });
  fireEvent.change(screen.getByLabelText("Date (optional)"), { target: { value: date } });
  fireEvent.click(screen.getByText("Save to your journal"));
  await act(() => flush(20));
}

afterEach(() => window.localStorage.clear());

describe("Journal canvas", () => {
  it("saves words dictated into the entry body with the rest of the entry", async () => {
    const bridge = await mount({
      voice_availability: () => ({ available: true, needs_permission: false, reason: null }),
      voice_transcribe_start: () => null,
      voice_transcribe_stop: () => ({ text: "Slept well." }),
      personal_journal_ingest: () => ({ ok: true, received: 1, stored_total: 1, unmapped_floors: [] }),
    });
    fireEvent.change(screen.getByLabelText("What happened"), { target: { value: "Walked. " } });
    fireEvent.click(screen.getByRole("button", { name: "Dictate" }));
    await act(() => flush(10));
    fireEvent.click(screen.getByRole("button", { name: "Stop dictation" }));
    await act(() => flush(10));
    expect((screen.getByLabelText("What happened") as HTMLTextAreaElement).value).toBe("Walked. Slept well.");
    await write("Walked. Slept well.", "Calm");
    const sent = bridge.callsOf("personal_journal_ingest")[0] as { entries: { text: string }[] };
    expect(JSON.stringify(sent)).toContain("Walked. Slept well.");
  });

  it("seals an entry with its floor untrimmed and its date, shows unmapped floors back and keeps the date", async () => {
    const bridge = await mount({
      personal_journal_ingest: () => ({ ok: true, received: 1, stored_total: 3, unmapped_floors: [" Calmish"] }),
    });
    await write("Walked by the river.", " Calmish", "2026-03-04");
    expect(bridge.callsOf("personal_journal_ingest")).toEqual([
      { scopeId: "me", entries: [{ floor: " Calmish", ts: entryStamp("2026-03-04"), body: "Walked by the river." }] },
    ]);
    expect(screen.getByTestId("journal-saved").textContent).toContain("holds 3 entries");
    expect(screen.getByTestId("journal-unmapped").textContent).toContain("Calmish");
    expect(stored("journal.lastEntryDate")).toBe("2026-03-04");
    expect((screen.getByLabelText("What happened") as HTMLTextAreaElement).value).toBe("");
  });

  it("an undated entry is sent with no stamp and dates the journal today", async () => {
    const bridge = await mount({ personal_journal_ingest: () => ({ ok: true, received: 1, stored_total: 1 }) });
    await write("Quiet day.", "Peace");
    expect(bridge.callsOf("personal_journal_ingest")).toEqual([{ scopeId: "me", entries: [{ floor: "Peace", ts: null, body: "Quiet day." }] }]);
    expect(stored("journal.lastEntryDate")).toBe("2026-12-19");
    expect(screen.queryByTestId("journal-unmapped")).toBeNull();
  });

  it.each(["", "   "])("a blank floor (%j) is refused before anything is sent", async (floor) => {
    const bridge = await mount({ personal_journal_ingest: () => ({ ok: true, received: 1, stored_total: 1 }) });
    await write("Text", floor);
    expect(bridge.callsOf("personal_journal_ingest")).toEqual([]);
    expect(screen.getByText("Give the entry a floor.")).toBeTruthy();
  });

  it.each([
    ["runtime error: invalid journal entry: body too long (max 20000)", "refused", "body too long (max 20000)"],
    ["runtime error: personal credential required: locked", "locked", null],
    ["runtime error: personal scope unavailable: connect ECONNREFUSED", "unavailable", null],
  ])("a failure %j keeps the draft and reads as %s", async (error, kind, shown) => {
    await mount({
      personal_journal_ingest: () => {
        throw error;
      },
    });
    await write("Keep me", "Peace");
    const note = screen.getByTestId("journal-failed");
    expect(note.getAttribute("data-kind")).toBe(kind);
    if (shown) expect(note.textContent).toContain(shown);
    expect(note.textContent).not.toContain("runtime error");
    expect((screen.getByLabelText("What happened") as HTMLTextAreaElement).value).toBe("Keep me");
    expect(stored("journal.draft.body")).toBe("Keep me");
    expect(stored("journal.lastEntryDate")).toBeNull();
  });

  it("a picked day stays that day in the member's clock", () => {
    const stamp = entryStamp("2026-03-04") as string;
    expect(new Date(stamp).getDate()).toBe(4);
    expect(entryStamp("04/03/2026")).toBeNull();
  });
});
