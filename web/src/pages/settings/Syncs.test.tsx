import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge } from "../../test/fake-bridge";
import { JournalSyncSection, type JournalSyncStatus } from "./JournalSync";
import { NotesFolderSection, type NotesFolderStatus } from "./NotesFolder";

const off: NotesFolderStatus = { enabled: false, locked: false, folder: null, last_synced_at: null, notes_sent: 0, removable: false };
const on: NotesFolderStatus = { ...off, enabled: true, folder: "Notes", last_synced_at: "2026-12-19T10:00:00Z", notes_sent: 12 };
const catalog = {
  roots: [
    { id: "g-paused", name: "Paused", status: "paused" },
    { id: "g-notes", name: "Notes", status: "active" },
  ],
};

async function mountNotes(handlers: Record<string, (args: unknown) => unknown>) {
  const bridge = installBridge({ documents_list: () => catalog, ...handlers });
  render(
    <LocaleProvider>
      <NotesFolderSection scopeId="personal-1" />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

const click = async (name: string) => {
  fireEvent.click(screen.getByRole("button", { name }));
  await act(() => flush(20));
};

describe("Notes folder", () => {
  it("offers only active grants, previews and enables the chosen one", async () => {
    const bridge = await mountNotes({
      notes_folder_status: () => off,
      notes_folder_preview: () => ({ notes: 5, skipped: 4 }),
      notes_folder_enable: () => on,
    });
    const options = screen.getAllByRole("option").map((o) => o.textContent);
    expect(options).toEqual(["Notes"]);
    await click("Preview");
    expect(screen.getByTestId("notes-folder-preview").textContent).toBe("5 notes would be synced; 4 files are left out.");
    expect(bridge.callsOf("notes_folder_preview")).toEqual([{ scopeId: "personal-1", grantId: "g-notes" }]);
    await click("Sync this folder");
    expect(bridge.callsOf("notes_folder_enable")).toEqual([{ scopeId: "personal-1", grantId: "g-notes" }]);
    expect(screen.getByTestId("notes-folder-on").textContent).toContain("Syncing Notes.");
    expect(screen.getByTestId("notes-folder-on").textContent).toContain("12 notes in your brain");
  });

  it("syncs now and stops with or without removal", async () => {
    const bridge = await mountNotes({
      notes_folder_status: () => on,
      notes_folder_sync_now: () => on,
      notes_folder_disable: (args) => ((args as { removeSent: boolean }).removeSent ? off : { ...off, removable: true }),
    });
    await click("Sync now");
    expect(bridge.callsOf("notes_folder_sync_now")).toEqual([{ scopeId: "personal-1" }]);
    await click("Stop");
    expect(bridge.callsOf("notes_folder_disable")).toEqual([{ scopeId: "personal-1", removeSent: false }]);
    expect(screen.getByText(/may still be in your brain/)).toBeTruthy();
    await click("Remove sent notes");
    expect(bridge.callsOf("notes_folder_disable").at(-1)).toEqual({ scopeId: "personal-1", removeSent: true });
    expect(screen.queryByText(/may still be in your brain/)).toBeNull();
  });

  it("shows the refusal of a busy sync and the locked brain", async () => {
    await mountNotes({
      notes_folder_status: () => on,
      notes_folder_sync_now: () => {
        throw "runtime error: notes are already syncing";
      },
    });
    await click("Sync now");
    expect(screen.getByText("runtime error: notes are already syncing")).toBeTruthy();
  });

  it("asks to unlock a locked brain", async () => {
    await mountNotes({ notes_folder_status: () => ({ ...off, locked: true }) });
    expect(screen.getByTestId("notes-folder-locked").textContent).toBe("Unlock your private workspace to choose or sync a notes folder.");
  });
});

describe("Journal sync", () => {
  const base: JournalSyncStatus = {
    enabled: false,
    last_synced_at: null,
    last_pushed: 0,
    last_too_long: 0,
    last_not_downloaded: 0,
    last_cut_off: 0,
    roots: [],
  };
  it("switches on, syncs now and lists folder names", async () => {
    const bridge = installBridge({
      journal_sync_status: () => base,
      journal_sync_set_enabled: (args) => ({ ...base, enabled: (args as { enabled: boolean }).enabled, roots: ["Journal", "Notes"] }),
      journal_sync_sync_now: () => ({ ...base, enabled: true, roots: ["Journal", "Notes"], last_synced_at: "2026-12-19T10:00:00Z", last_pushed: 3, last_cut_off: 1 }),
    });
    render(
      <LocaleProvider>
        <JournalSyncSection />
      </LocaleProvider>,
    );
    await act(() => flush(20));
    expect(screen.queryByRole("button", { name: "Sync now" })).toBeNull();
    expect(screen.getByTestId("journal-sync-folders").textContent).toBe("No granted folders in an unlocked private workspace.");
    fireEvent.click(screen.getByRole("checkbox"));
    await act(() => flush(20));
    expect(bridge.callsOf("journal_sync_set_enabled")).toEqual([{ enabled: true }]);
    expect(screen.getByTestId("journal-sync-folders").textContent).toBe("Folders: Journal, Notes");
    await click("Sync now");
    expect(screen.getByTestId("journal-sync").textContent).toContain("3 entries sent");
    expect(screen.getByTestId("journal-sync").textContent).toContain("1 folder holds too many files");
  });
});
