import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { NavigationGuardProvider, useNavigationGuard, type NavigationGuard } from "../../guard/navigation-guard";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { entry } from "./fixtures";
import { NoteEditor } from "./NoteEditor";

const NOTE = entry("plan.md");
const FIELD = "Text of plan.md";

let guard: NavigationGuard | null = null;
function GuardProbe() {
  guard = useNavigationGuard();
  return null;
}

function open(handlers: Record<string, Handler>, text: string, confirm: (message: string) => boolean = () => true) {
  const bridge = installBridge(handlers);
  render(
    <NavigationGuardProvider confirm={confirm}>
      <LocaleProvider>
        <GuardProbe />
        <NoteEditor scopeId="ws1" entry={NOTE} text={text} />
      </LocaleProvider>
    </NavigationGuardProvider>,
  );
  return bridge;
}

async function editAndSave(handlers: Record<string, Handler>, text = "# Plan\n\nfirst\n", edited = "# Plan\n\nfirst\nmine\n") {
  const bridge = open(handlers, text);
  fireEvent.click(screen.getByRole("button", { name: "Edit" }));
  fireEvent.change(screen.getByRole("textbox", { name: FIELD }), { target: { value: edited } });
  fireEvent.click(screen.getByRole("button", { name: "Save" }));
  await act(() => flush(10));
  return bridge;
}

const writes = (bridge: ReturnType<typeof installBridge>) =>
  bridge.callsOf("documents_write").map((a) => {
    const { contents, openedContents } = a as { contents: string; openedContents: string };
    return [contents, openedContents];
  });

describe("editing a note in place", () => {
  it("saves against the text it opened, shows the saved note, and bases the next save on it", async () => {
    const bridge = await editAndSave({ documents_write: () => "saved" });
    expect(bridge.callsOf("documents_write")[0]).toEqual({
      scopeId: "ws1",
      rootId: NOTE.rootId,
      relativePath: "sub/plan.md",
      contents: "# Plan\n\nfirst\nmine\n",
      openedContents: "# Plan\n\nfirst\n",
    });
    expect(screen.getByRole("status").textContent).toBe("Saved.");
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(screen.getByText(/mine/)).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    fireEvent.change(screen.getByRole("textbox", { name: FIELD }), { target: { value: "again" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await act(() => flush(10));
    expect(writes(bridge)[1]).toEqual(["again", "# Plan\n\nfirst\nmine\n"]);
  });

  it.each<[string, string]>([
    ["read_only", "This note cannot be written: you have no permission to change it. Nothing was saved; your edit is still here."],
    ["too_large", "This note is too large to save (more than 256 KB). Nothing was saved; your edit is still here."],
  ])("keeps the edit and says why when the answer is %s", async (outcome, sentence) => {
    await editAndSave({ documents_write: () => outcome });
    expect(screen.getByRole("alert").textContent).toBe(sentence);
    expect((screen.getByRole("textbox", { name: FIELD }) as HTMLTextAreaElement).value).toBe("# Plan\n\nfirst\nmine\n");
  });

  it("keeps the edit when the back end refuses the save", async () => {
    await editAndSave({
      documents_write: () => {
        throw "runtime error: document library is busy; try again";
      },
    });
    expect(screen.getByRole("alert").textContent).toBe("The note could not be saved: runtime error: document library is busy; try again");
    expect(screen.getByRole("textbox", { name: FIELD })).toBeTruthy();
  });

  it("asks before leaving an unsaved edit, and not once it is saved or unchanged", async () => {
    const confirm = vi.fn(() => false);
    const bridge = open({ documents_write: () => "saved" }, "# Plan\n", confirm);
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    expect(guard?.confirmNavigation()).toBe(true);
    fireEvent.change(screen.getByRole("textbox", { name: FIELD }), { target: { value: "changed" } });
    expect(guard?.confirmNavigation()).toBe(false);
    expect(confirm).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await act(() => flush(10));
    expect(writes(bridge)).toEqual([["changed", "# Plan\n"]]);
    expect(guard?.confirmNavigation()).toBe(true);
    expect(confirm).toHaveBeenCalledTimes(1);
  });

  describe("after a conflict", () => {
    const disk = "# Plan\n\nfirst\nadded outside\n";
    const handlers = () => ({
      documents_write: () => "conflict",
      documents_preview: () => ({ kind: "markdown", content: disk, mimeType: "text/markdown", truncated: false }),
    });

    it("shows the disk's text beside the edit, and writes nothing more by itself", async () => {
      const bridge = await editAndSave(handlers());
      expect(screen.getByRole("alert").textContent).toMatch(/changed on disk after you opened it/);
      expect(within(screen.getByRole("region", { name: "On disk now" })).getByText(/added outside/)).toBeTruthy();
      const mine = within(screen.getByRole("region", { name: "Your edit" })).getByRole("textbox") as HTMLTextAreaElement;
      expect(mine.value).toBe("# Plan\n\nfirst\nmine\n");
      expect(bridge.callsOf("documents_preview")).toEqual([{ scopeId: "ws1", rootId: NOTE.rootId, relativePath: "sub/plan.md" }]);
      expect(writes(bridge)).toHaveLength(1);
    });

    it("saves the edit over the disk's text only when asked, naming that text as the base", async () => {
      const bridge = await editAndSave(handlers());
      bridge.handlers.documents_write = () => "saved";
      fireEvent.click(screen.getByRole("button", { name: "Save my edit over it" }));
      await act(() => flush(10));
      expect(writes(bridge)[1]).toEqual(["# Plan\n\nfirst\nmine\n", disk]);
      expect(screen.getByRole("status").textContent).toBe("Saved.");
    });

    it("takes the disk's text as the new starting point", async () => {
      const bridge = await editAndSave(handlers());
      fireEvent.click(screen.getByRole("button", { name: "Use the disk's text" }));
      const field = screen.getByRole("textbox", { name: FIELD }) as HTMLTextAreaElement;
      expect(field.value).toBe(disk);
      bridge.handlers.documents_write = () => "saved";
      fireEvent.change(field, { target: { value: `${disk}more\n` } });
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
      await act(() => flush(10));
      expect(writes(bridge)[1]).toEqual([`${disk}more\n`, disk]);
    });

    it("says when the disk's text cannot be read, keeping the edit", async () => {
      await editAndSave({
        documents_write: () => "conflict",
        documents_preview: () => {
          throw "runtime error: document is unavailable";
        },
      });
      expect(screen.getByText("The disk's text could not be read: runtime error: document is unavailable")).toBeTruthy();
      expect(screen.getByRole("textbox", { name: FIELD })).toBeTruthy();
      expect(screen.queryByRole("button", { name: "Save my edit over it" })).toBeNull();
    });
  });
});
