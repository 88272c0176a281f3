import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { DocumentPreview, RelocationReport } from "../../generated/commands";
import { NavigationGuardProvider } from "../../guard/navigation-guard";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { answerConfirm } from "../../test/confirm";
import { flush, installBridge, type Handler, said } from "../../test/fake-bridge";
import { catalog, entry, grant, ROOT } from "./fixtures";
import { Library } from "./Library";

// The PDF reader needs a real canvas; here only what the page hands it matters.
vi.mock("./PdfView", () => ({ PdfView: ({ data }: { data: string }) => <p>pdf of {data}</p> }));

async function library(handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(
    <NavigationGuardProvider>
      <LocaleProvider>
        <Library scopeId="ws1" />
      </LocaleProvider>
    </NavigationGuardProvider>,
  );
  await act(() => flush(10));
  return bridge;
}

const click = async (name: string | RegExp, within_: HTMLElement = document.body) => {
  fireEvent.click(within(within_).getByRole("button", { name }));
  await act(() => flush(10));
};

describe("the connected folders", () => {
  it("connects a chosen folder and reads the catalog again; a closed chooser changes nothing", async () => {
    let roots = [] as ReturnType<typeof grant>[];
    const bridge = await library({
      documents_list: () => catalog([], roots),
      documents_pick_folder: () => null,
    });
    expect(screen.getByText("No folder is connected to this workspace yet. Connect one to browse, search and preview its documents.")).toBeTruthy();
    await click("Connect a folder");
    expect(screen.getByText("No folder was chosen.")).toBeTruthy();
    expect(bridge.callsOf("documents_list")).toHaveLength(1);

    roots = [grant("Notes")];
    bridge.handlers.documents_pick_folder = () => roots[0];
    await click("Connect a folder");
    expect(bridge.callsOf("documents_pick_folder")).toEqual([{ scopeId: "ws1" }, { scopeId: "ws1" }]);
    expect(screen.getByText("Connected “Notes”.")).toBeTruthy();
    expect(bridge.callsOf("documents_list")).toHaveLength(2);
    expect(screen.getByText("~/Notes")).toBeTruthy();
  });

  it("says why a folder could not be connected", async () => {
    await library({
      documents_list: () => catalog([], []),
      documents_pick_folder: () => {
        throw said("runtime error: choose a specific folder instead of your whole home folder");
      },
    });
    await click("Connect a folder");
    expect(screen.getByRole("alert").textContent).toBe("The folder could not be connected. Choose a specific folder instead of your whole home folder.");
  });

  it("shows each folder's source, state and only-copy badge, with the actions its state allows", async () => {
    const paused = grant("Archive", { id: "c".repeat(64), status: "paused", source: "iCloud Drive", sourceKind: "icloud" });
    const gone = grant("Old", { id: "d".repeat(64), status: "unavailable", reason: "This folder moved, became unavailable, or is no longer allowed by policy." });
    await library({ documents_list: () => catalog([], [grant("Notes", { onlyOnThisMac: true, githubRepo: "ana/notes" }), paused, gone], { truncated: true, access: "partial" }) });
    const row = (id: string) => document.querySelector(`[data-root-id="${id}"]`) as HTMLElement;
    const badges = (id: string) => Array.from(row(id).querySelectorAll(".badge")).map((b) => b.textContent);
    const buttons = (id: string) => within(row(id)).getAllByRole("button").map((b) => b.textContent);
    expect(badges(ROOT)).toEqual(["On this device", "Active", "Only copy"]);
    expect(within(row(ROOT)).getByText("GitHub: ana/notes")).toBeTruthy();
    expect(buttons(ROOT)).toEqual(["Pause", "Remove"]);
    expect(badges(paused.id)).toEqual(["iCloud Drive", "Paused"]);
    expect(buttons(paused.id)).toEqual(["Resume", "Remove"]);
    expect(badges(gone.id)).toEqual(["On this device", "Unavailable"]);
    expect(buttons(gone.id)).toEqual(["Remove"]);
    expect(within(row(gone.id)).getByText("This folder moved, is no longer reachable, or your organization no longer allows it.")).toBeTruthy();
    expect(screen.getByText(/Not every document is listed/)).toBeTruthy();
  });

  it("words each folder's source and reason in Spanish, and one it has no words for neutrally", async () => {
    writeStored(StorageKeys.localePreference, "es");
    const drive = grant("Equipo", { id: "c".repeat(64), source: "Google Drive", sourceKind: "google_drive", reason: "You selected this folder and your organization allows it." });
    const odd = grant("Raro", { id: "d".repeat(64), source: "Tape library", sourceKind: "tape_library" as never, reason: "Granted by the sync_v3 importer." });
    await library({ documents_list: () => catalog([], [grant("Notas"), drive, odd]) });
    const row = (id: string) => document.querySelector(`[data-root-id="${id}"]`) as HTMLElement;
    const said = (id: string) => [row(id).querySelector(".badge")?.textContent, row(id).querySelector(".docs-reason")?.textContent];
    expect(said(ROOT)).toEqual(["En este equipo", "Elegiste esta carpeta para este espacio."]);
    expect(said(drive.id)).toEqual(["Google Drive", "Elegiste esta carpeta y tu organización lo permite."]);
    expect(said(odd.id)).toEqual(["Otra ubicación", "Esta carpeta está conectada a este espacio."]);
    expect(document.body.textContent).not.toMatch(/tape_library|Tape library|sync_v3|You selected/);
  });

  it("pauses, resumes and removes by the folder's id, removing only once confirmed", async () => {
    const paused = grant("Archive", { id: "c".repeat(64), status: "paused" });
    const bridge = await library({ documents_list: () => catalog([], [grant("Notes"), paused]), documents_change_folder_grant: () => null });
    const row = (id: string) => document.querySelector(`[data-root-id="${id}"]`) as HTMLElement;
    await click("Remove", row(ROOT));
    expect(await answerConfirm("Cancel")).toBe("Remove “Notes” from this workspace? Its files stay where they are.");
    expect(bridge.callsOf("documents_change_folder_grant")).toEqual([]);

    await click("Pause", row(ROOT));
    await click("Resume", row(paused.id));
    await click("Remove", row(ROOT));
    await answerConfirm("Remove");
    expect(bridge.callsOf("documents_change_folder_grant")).toEqual([
      { scopeId: "ws1", rootId: ROOT, action: "pause" },
      { scopeId: "ws1", rootId: paused.id, action: "resume" },
      { scopeId: "ws1", rootId: ROOT, action: "remove" },
    ]);
    expect(bridge.callsOf("documents_list")).toHaveLength(4);
  });
});

describe("the preview", () => {
  async function preview(answer: DocumentPreview | Handler, name = "report.pdf", extra: Record<string, Handler> = {}) {
    const doc = entry(name, { kind: "pdf", previewKind: "pdf" });
    const bridge = await library({
      documents_list: () => catalog([doc]),
      documents_preview: typeof answer === "function" ? answer : () => answer,
      documents_open: () => null,
      documents_reveal: () => null,
      ...extra,
    });
    await click(new RegExp(name.replace(".", "\\.")));
    return { bridge, panel: document.querySelector(".docs-preview") as HTMLElement };
  }

  it.each<[string, DocumentPreview, string, string]>([
    ["a PDF in the PDF view", { kind: "pdf", content: "JVBERi0=", mimeType: "application/pdf", truncated: false }, "pdf", "pdf of JVBERi0="],
    ["converted Markdown formatted", { kind: "extracted_markdown", content: "# Quarterly plan", mimeType: null, truncated: false }, "markdown", "Quarterly plan"],
    ["text as it is", { kind: "text", content: "a,b\n1,2", mimeType: "text/csv", truncated: false }, "text", "a,b\n1,2"],
    ["a document with no inline form", { kind: "native_only", content: null, mimeType: "image/png", truncated: false }, "native", "This document has no preview here; it opens in its own application."],
    ["a document too large to show", { kind: "native_only", content: null, mimeType: "application/pdf", truncated: true }, "native", "This document is too large to show here; open it in its own application."],
  ])("shows %s", async (_name, answer, view, shown) => {
    const { bridge, panel } = await preview(answer);
    expect(bridge.callsOf("documents_preview")).toEqual([{ scopeId: "ws1", rootId: ROOT, relativePath: "sub/report.pdf" }]);
    const body = panel.querySelector(".docs-preview-body") as HTMLElement;
    expect(body.dataset.preview).toBe(view);
    expect(body.textContent).toBe(shown);
  });

  it("shows an embedded preview image from its bytes", async () => {
    const { panel } = await preview({ kind: "image", content: "/9j/AA==", mimeType: "image/jpeg", truncated: false }, "deck.key");
    expect(within(panel).getByRole("img", { name: "Preview of deck.key" }).getAttribute("src")).toBe("data:image/jpeg;base64,/9j/AA==");
  });

  it("says a document was cut", async () => {
    const { panel } = await preview({ kind: "text", content: "start", mimeType: "text/plain", truncated: true }, "log.txt");
    expect(within(panel).getByText("Only the beginning of this document is shown.")).toBeTruthy();
  });

  it("opens or shows any document in its folder, and says when the hand-over fails", async () => {
    const { bridge, panel } = await preview({ kind: "native_only", content: null, mimeType: "image/png", truncated: false });
    await click("Open", panel);
    await click("Show in folder", panel);
    const where = { scopeId: "ws1", rootId: ROOT, relativePath: "sub/report.pdf" };
    expect(bridge.callsOf("documents_open")).toEqual([where]);
    expect(bridge.callsOf("documents_reveal")).toEqual([where]);
    bridge.handlers.documents_open = () => {
      throw "runtime error: document library is busy; try again";
    };
    await click("Open", panel);
    expect(within(panel).getByRole("alert").textContent).toBe("The document could not be handed over: runtime error: document library is busy; try again");
  });

  it.each([
    [false, 1],
    [true, 0],
  ])("edits a Markdown note in place only when the preview holds all of it (cut: %s)", async (truncated, editButtons) => {
    const { panel } = await preview({ kind: "markdown", content: "# Note", mimeType: "text/markdown", truncated }, "note.md");
    expect(within(panel).getByRole("heading", { name: "Note" })).toBeTruthy();
    expect(within(panel).queryAllByRole("button", { name: "Edit" })).toHaveLength(editButtons);
  });

  it("keeps an open edit while the catalog is read again, and closes a document the catalog no longer holds", async () => {
    const other = grant("Archive", { id: "c".repeat(64) });
    let files = [entry("note.md")];
    await library({
      documents_list: () => catalog(files, [grant("Notes"), other]),
      documents_preview: () => ({ kind: "markdown", content: "# Note", mimeType: "text/markdown", truncated: false }),
      documents_change_folder_grant: () => null,
    });
    const otherRow = () => document.querySelector(`[data-root-id="${other.id}"]`) as HTMLElement;
    await click(/note\.md/);
    await click("Edit");
    fireEvent.change(screen.getByRole("textbox", { name: "Text of note.md" }), { target: { value: "draft" } });
    await click("Pause", otherRow());
    expect((screen.getByRole("textbox", { name: "Text of note.md" }) as HTMLTextAreaElement).value).toBe("draft");

    files = [];
    await click("Pause", otherRow());
    expect(screen.queryByRole("textbox", { name: "Text of note.md" })).toBeNull();
    expect(screen.getByText("Choose a document to preview it.")).toBeTruthy();
  });

  it("asks before another document replaces an unsaved note edit", async () => {
    await library({
      documents_list: () => catalog([entry("note.md"), entry("other.txt")]),
      documents_preview: () => ({ kind: "markdown", content: "# Note", mimeType: "text/markdown", truncated: false }),
    });
    await click(/note\.md/);
    await click("Edit");
    fireEvent.change(screen.getByRole("textbox", { name: "Text of note.md" }), { target: { value: "draft" } });
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    await click(/other\.txt/);
    expect(confirm).toHaveBeenCalledWith("You have unsaved changes. Leave this page and discard them?");
    expect((screen.getByRole("textbox", { name: "Text of note.md" }) as HTMLTextAreaElement).value).toBe("draft");
    confirm.mockReturnValue(true);
    await click(/other\.txt/);
    expect(screen.queryByRole("textbox", { name: "Text of note.md" })).toBeNull();
    expect((document.querySelector(".docs-preview h2") as HTMLElement).textContent).toBe("other.txt");
  });

  it("shows the back end's refusal", async () => {
    const { panel } = await preview(() => {
      throw "runtime error: document contents do not match the selected file type";
    });
    expect(within(panel).getByRole("alert").textContent).toContain("document contents do not match the selected file type");
  });
});

describe("the vault card", () => {
  const report = (extra: Partial<RelocationReport>): RelocationReport => ({
    dry_run: true,
    vault: "/home/ana/Notes",
    sidecar: "/home/ana/.velmoria/sidecar",
    slug: "Notes-0b885c8b",
    moves: [],
    git_pointer: false,
    refused_reason: null,
    ...extra,
  });
  const move = (vault_rel: string, mode: string) => ({ kind: "cache", vault_rel, target: `/side/${vault_rel}`, mode });

  it("fills the path from a folder, runs a dry run and asks before relocating or rolling back", async () => {
    const bridge = await library({
      documents_list: () => catalog([], [grant("Notes")]),
      vault_relocate_machinery: (args) =>
        (args as { dryRun: boolean }).dryRun ? report({ moves: [move(".git", "separated"), move(".smart-env", "relocate")] }) : report({ dry_run: false, moves: [move(".git", "separated")], git_pointer: true }),
      vault_rollback_machinery: () => report({ dry_run: false, moves: [move(".git", "rollback")] }),
      vault_cloud_status: () => ({ in_sync_root: true, service: "Dropbox", already_sidecared: false, git_present: true }),
    });
    const card = document.querySelector(".docs-vault") as HTMLElement;
    await click("Use “Notes”", card);
    expect((within(card).getByRole("textbox", { name: "Vault folder" }) as HTMLInputElement).value).toBe("/home/ana/Notes");

    await click("Check status", card);
    expect(within(card).getByText("This vault lies in a folder Dropbox keeps in sync.")).toBeTruthy();
    expect(within(card).getByText("Its git folder lives inside the vault.")).toBeTruthy();

    await click("Dry run", card);
    expect(within(card).getByRole("status").textContent).toBe("A dry run: 2 items would move.");
    expect(Array.from(card.querySelectorAll(".docs-vault-moves .muted")).map((m) => m.textContent)).toEqual([
      "Tool cache · moved out, a pointer file stays → /side/.git",
      "Tool cache · moved out of the vault → /side/.smart-env",
    ]);

    await click("Relocate", card);
    await answerConfirm("Cancel");
    await click("Roll back", card);
    await answerConfirm("Cancel");
    expect(bridge.callsOf("vault_relocate_machinery")).toEqual([{ vaultPath: "/home/ana/Notes", dryRun: true }]);
    expect(bridge.callsOf("vault_rollback_machinery")).toEqual([]);

    await click("Relocate", card);
    await answerConfirm("Relocate");
    expect(bridge.callsOf("vault_relocate_machinery")[1]).toEqual({ vaultPath: "/home/ana/Notes", dryRun: false });
    expect(within(card).getByRole("status").textContent).toBe("1 item moved.");
    expect(within(card).getByText("The vault's .git is now a pointer file.")).toBeTruthy();
    await click("Roll back", card);
    await answerConfirm("Roll back");
    expect(within(card).getByRole("status").textContent).toBe("1 item put back.");
  });

  it.each<[string, Handler, string]>([
    ["a guard's refusal as it came", () => report({ refused_reason: "refusing: /home/ana is the user's home directory." }), "Not done: refusing: /home/ana is the user's home directory."],
    [
      "a failure",
      () => {
        throw said("io error: not a directory: /nope");
      },
      "The vault could not be handled. Not a directory: /nope.",
    ],
  ])("tells %s", async (_name, handler, sentence) => {
    await library({ documents_list: () => catalog([], []), vault_relocate_machinery: handler });
    const card = document.querySelector(".docs-vault") as HTMLElement;
    fireEvent.change(within(card).getByRole("textbox", { name: "Vault folder" }), { target: { value: "/nope" } });
    await click("Dry run", card);
    expect(within(card).getByRole("alert").textContent).toBe(sentence);
    expect(within(card).queryByRole("list")).toBeNull();
  });

  it("names in Spanish what moved and how, and an item or mode it has no words for neutrally", async () => {
    writeStored(StorageKeys.localePreference, "es");
    const moves = [
      { kind: "git", vault_rel: ".git", target: "/side/git", mode: "fresh-init" },
      { kind: "worktrees", vault_rel: ".claude/worktrees", target: "/side/wt", mode: "relocate" },
      { kind: "plugin_state", vault_rel: ".obs", target: "/side/obs", mode: "hardlink_v2" },
    ];
    await library({ documents_list: () => catalog([], []), vault_relocate_machinery: () => report({ moves }) });
    const card = document.querySelector(".docs-vault") as HTMLElement;
    fireEvent.change(within(card).getByRole("textbox", { name: "Carpeta de la bóveda" }), { target: { value: "/home/ana/Notes" } });
    await click("Simulación", card);
    expect(Array.from(card.querySelectorAll(".docs-vault-moves .muted")).map((m) => m.textContent)).toEqual([
      "Carpeta de git · repositorio nuevo fuera de la bóveda → /side/git",
      "Worktrees temporales · sacado de la bóveda → /side/wt",
      "Un elemento → /side/obs",
    ]);
  });
});
