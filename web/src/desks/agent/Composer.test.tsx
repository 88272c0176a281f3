import { fireEvent, render, screen, within } from "@testing-library/react";
import { act, useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AgentRunRequest } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { readStored, StorageKeys, writeStored } from "../../lib/storage";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { AgentDesk } from "./AgentDesk";
import { NavigationGuardProvider } from "../../guard/navigation-guard";

const done = { final_answer: "Done.", steps_taken: 1, stop_reason: "completed", stop_detail: null, grounded_tenant_id: null, used_fallback: false, native: null };
const view = (id: string, label: string, over = {}) => ({ id, label, email: null, is_ambient: false, is_default: false, status: "linked", drift_notice: null, ...over });

function Desk({ slug, company }: { slug: string; company: boolean }) {
  const [account, setAccount] = useState<string | null>(null);
  return <AgentDesk deskSlug={slug} recallTenantId="acme" account={account} onAccount={setAccount} company={company} />;
}

async function mount(handlers: Record<string, Handler> = {}, { slug = "research", company = false } = {}) {
  const bridge = installBridge({
    claude_code_engine_get: () => false,
    agent_operating_rules: () => ({ block: null, ruleCount: 0, totalRules: 0, bytes: 0, budgetBytes: 4096, oversizeBytes: null }),
    thread_worktree_ensure: () => null,
    claude_accounts_list: () => [view("work", "Work", { email: "ana@acme.io" })],
    codex_accounts_list: () => [view("laptop", "Laptop", { email: "dev@velmoria.test" })],
    byok_list: () => ({ providers: { openai: { accounts: [{ id: "k1", label: "Team key", key_masked: "sk-...7f3a", is_default: true, created_at: "", last_used_at: null }], default_account_id: "k1" } } }),
    byok_principal_accounts_list: () => ({ accounts: [] }),
    detect_clis: () => ({ detected: [], presets: [], needs_api_key_fallback: true }),
    teammate_workspace_pick_folder: () => "/home/me/projects/atlas",
    agent_run: () => done,
    ...handlers,
  });
  const rendered = render(
    <LocaleProvider>
      <NavigationGuardProvider>
        <Desk slug={slug} company={company} />
      </NavigationGuardProvider>
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return { bridge, rendered };
}

const requests = (bridge: { callsOf(cmd: string): unknown[] }) => (bridge.callsOf("agent_run") as { req: AgentRunRequest }[]).map((c) => c.req);
const select = (name: string) => screen.getByRole("combobox", { name }) as HTMLSelectElement;
const choose = async () => {
  fireEvent.click(screen.getByRole("button", { name: "Choose a folder…" }));
  await act(() => flush(10));
};
const start = async (task = "Tidy the notes") => {
  fireEvent.change(screen.getByRole("textbox", { name: /^Task/ }), { target: { value: task } });
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Start the run" }));
    await flush(10);
  });
};

beforeEach(() => window.localStorage.clear());

describe("the composer's account, model and effort", () => {
  it("offers each kind in its group and runs on the one chosen, with the model and effort asked for", async () => {
    const { bridge } = await mount({}, { company: true });
    const account = select("Account");
    const groups = [...account.querySelectorAll("optgroup")].map((g) => [g.label, [...g.querySelectorAll("option")].map((o) => o.textContent)]);
    expect(groups).toEqual([
      ["Your Claude accounts", ["Claude: Work (ana@acme.io)"]],
      ["Your Codex accounts", ["Codex: Laptop (dev@velmoria.test)"]],
      ["API keys", ["OpenAI key: Team key"]],
      ["Company", ["The company's Claude subscription"]],
    ]);
    await choose();
    fireEvent.change(account, { target: { value: "key:openai:k1" } });
    // On an OpenAI key the model names are that provider's.
    expect([...select("Model").options].map((o) => o.textContent)).toEqual(["Chosen for the task", "GPT-5 nano", "GPT-5 mini", "GPT-5"]);
    fireEvent.change(select("Model"), { target: { value: "opus" } });
    fireEvent.change(select("Effort"), { target: { value: "high" } });
    await start();
    fireEvent.change(account, { target: { value: "company" } });
    await start();
    const [keyRun, companyRun] = requests(bridge);
    expect([keyRun.provider_override, keyRun.account_id, keyRun.model, keyRun.effort, keyRun.company_subscription]).toEqual(["openai-api", "k1", "opus", "high", undefined]);
    expect([companyRun.provider_override, companyRun.account_id, companyRun.model, companyRun.effort, companyRun.company_subscription]).toEqual(["claude-max", undefined, "opus", "high", true]);
    expect(companyRun.api_keys).toBeUndefined();
  });

  it("offers no company subscription outside a company workspace", async () => {
    await mount();
    expect([...select("Account").options].map((o) => o.value)).toEqual(["", "work", "codex:laptop", "key:openai:k1"]);
  });

  it("hides model and effort on Codex, which picks its own, and sends neither", async () => {
    const { bridge } = await mount();
    fireEvent.change(select("Model"), { target: { value: "opus" } });
    fireEvent.change(select("Account"), { target: { value: "codex:laptop" } });
    expect(screen.queryByRole("combobox", { name: "Model" })).toBeNull();
    expect(screen.queryByRole("combobox", { name: "Effort" })).toBeNull();
    expect(screen.getByText("Codex picks its own model and effort.")).toBeTruthy();
    await choose();
    await start();
    const [req] = requests(bridge);
    expect([req.provider_override, req.account_id, req.model, req.effort]).toEqual(["openai-codex", "laptop", undefined, undefined]);
  });

  it("keeps model and effort per desk across a remount", async () => {
    const first = await mount();
    fireEvent.change(select("Model"), { target: { value: "haiku" } });
    fireEvent.change(select("Effort"), { target: { value: "low" } });
    expect(readStored(StorageKeys.yourCall("research", "model"), null)).toBe("haiku");
    expect(readStored(StorageKeys.yourCall("research", "effort"), null)).toBe("low");
    first.rendered.unmount();
    const again = await mount();
    expect([select("Model").value, select("Effort").value]).toEqual(["haiku", "low"]);
    again.rendered.unmount();
    await mount({}, { slug: "legal" });
    expect([select("Model").value, select("Effort").value]).toEqual(["auto", "auto"]);
  });

  it("says when a list could not be read and still offers the others", async () => {
    await mount({ codex_accounts_list: () => Promise.reject("runtime error: registry unreadable") });
    expect(screen.getByText("Some of your accounts could not be listed just now; the others are offered.")).toBeTruthy();
    expect([...select("Account").options].map((o) => o.value)).toEqual(["", "work", "key:openai:k1"]);
    expect(document.body.textContent).not.toContain("runtime error");
  });
});

describe("the folder, the starting tasks and the file menu", () => {
  it("picks the folder with the chooser and shows it by name; a typed path sits behind its own control", async () => {
    await mount();
    const picker = screen.getByRole("group", { name: "Where the agent works" });
    expect(within(picker).getByText("No folder chosen yet.")).toBeTruthy();
    expect(screen.queryByRole("textbox", { name: "Folder the agent works in" })).toBeNull();
    await choose();
    expect(within(picker).getByText("In atlas")).toBeTruthy();
    fireEvent.click(within(picker).getByRole("button", { name: "Type a path instead" }));
    expect((screen.getByRole("textbox", { name: "Folder the agent works in" }) as HTMLInputElement).value).toBe("/home/me/projects/atlas");
  });

  it("fills the task with a starting task and starts nothing", async () => {
    const { bridge } = await mount({}, { slug: "engineering" });
    const tasks = screen.getByRole("region", { name: "Start from one of these" });
    fireEvent.click(within(tasks).getByRole("button", { name: "Find the cause of the failing test and fix it." }));
    expect((screen.getByRole("textbox", { name: /^Task/ }) as HTMLTextAreaElement).value).toBe("Find the cause of the failing test and fix it.");
    expect(bridge.callsOf("agent_run")).toEqual([]);
  });

  const menuNote = () => document.querySelector(".mention-menu [role=status]")?.textContent ?? null;
  const typeAt = (text: string) => {
    const box = screen.getByRole("textbox", { name: /^Task/ }) as HTMLTextAreaElement;
    fireEvent.change(box, { target: { value: text, selectionStart: text.length, selectionEnd: text.length } });
    return box;
  };

  it("lists the folder's files on @, narrows them as typed and puts the chosen path in the task", async () => {
    const { bridge } = await mount({ workspace_files: () => ({ kind: "listed", files: ["README.md", "notes/plan.md", "src/app.ts", "notes/readme-old.txt"] }) });
    typeAt("@");
    expect(menuNote()).toBe("Choose the folder first: then @ lists its files.");
    await choose();
    typeAt("Summarise @rea");
    await act(() => flush(10));
    expect(bridge.callsOf("workspace_files")).toEqual([{ scopeId: "acme", mushroom: "research", memberFolder: "/home/me/projects/atlas" }]);
    const menu = screen.getByRole("listbox", { name: "Files in the folder" });
    expect(within(menu).getAllByRole("option").map((o) => o.textContent)).toEqual(["README.md", "notes/readme-old.txt"]);
    fireEvent.mouseDown(within(menu).getByRole("option", { name: "notes/readme-old.txt" }));
    expect((screen.getByRole("textbox", { name: /^Task/ }) as HTMLTextAreaElement).value).toBe("Summarise notes/readme-old.txt ");
    expect(screen.queryByRole("listbox")).toBeNull();
    // The listing is read once per folder; an @ inside a word is no mention.
    typeAt("mail me@x and @zzz");
    expect(menuNote()).toBe("No file matches “zzz”.");
    typeAt("mail me@x");
    expect(menuNote()).toBeNull();
    expect(bridge.callsOf("workspace_files")).toHaveLength(1);
  });

  it("keeps the menu open when the field loses the keyboard just before the @ and has it back", async () => {
    await mount({ workspace_files: () => ({ kind: "listed", files: ["notes/plan.md"] }) });
    await choose();
    const box = screen.getByRole("textbox", { name: /^Task/ }) as HTMLTextAreaElement;
    box.focus();
    fireEvent.blur(box);
    box.focus();
    typeAt("Summarise @pla");
    await act(() => flush(10));
    await act(() => new Promise((done) => setTimeout(done, 200)));
    expect(within(screen.getByRole("listbox", { name: "Files in the folder" })).getAllByRole("option").map((o) => o.textContent)).toEqual(["notes/plan.md"]);
    // Away from the field, it closes.
    box.blur();
    fireEvent.blur(box);
    await act(() => new Promise((done) => setTimeout(done, 200)));
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("says so when the folder is not allowed for agents, or its files could not be read", async () => {
    let answer: () => unknown = () => ({ kind: "folder_not_held" });
    await mount({ workspace_files: () => answer() });
    await choose();
    typeAt("@");
    await act(() => flush(10));
    expect(menuNote()).toContain("This folder is not yet allowed for agents");
    answer = () => Promise.reject("io error: No such file or directory");
    fireEvent.click(screen.getByRole("button", { name: "Type a path instead" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Folder the agent works in" }), { target: { value: "/gone" } });
    typeAt("see @");
    await act(() => flush(10));
    expect(menuNote()).toBe("The folder's files could not be listed just now. Check that the folder is still there, then type @ again.");
  });
});

describe("a task the composer holds", () => {
  it.each([
    ["en", "Choose the folder the agent works in first", "Start the run"],
    ["es", "Primero elige la carpeta en la que trabaja el agente", "Iniciar la ejecución"],
  ] as const)("sent without a folder (%s), says the folder comes first and starts nothing", async (lang, said, startLabel) => {
    writeStored(StorageKeys.localePreference, lang);
    const { bridge } = await mount();
    const box = screen.getByRole("textbox", { name: lang === "en" ? /^Task/ : /^Tarea/ });
    fireEvent.change(box, { target: { value: "Tidy the notes" } });
    // Enter in the task, then the button: both answer.
    await act(async () => {
      fireEvent.keyDown(box, { key: "Enter" });
      await flush(5);
    });
    // The sentence names "Its own folder" only where the page offers it.
    const ownLabel = lang === "en" ? "Its own folder" : "Su propia carpeta";
    const offered = screen.queryByRole("button", { name: ownLabel }) !== null;
    expect(screen.getByText(new RegExp(said)).textContent!.includes(ownLabel)).toBe(offered);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: startLabel }));
      await flush(5);
    });
    expect(bridge.callsOf("agent_run")).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: lang === "en" ? "Choose a folder…" : "Elegir una carpeta…" }));
    await act(() => flush(10));
    expect(screen.queryByText(new RegExp(said))).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: startLabel }));
      await flush(10);
    });
    expect(requests(bridge).map((r) => r.task)).toEqual(["Tidy the notes"]);
  });

  it("keeps an unsent task on this device, so a close asks nothing and the task comes back; asks only while it cannot be kept", async () => {
    const first = await mount();
    const closing = () => {
      const event = new Event("beforeunload", { cancelable: true }) as BeforeUnloadEvent;
      Object.defineProperty(event, "returnValue", { value: "", writable: true });
      window.dispatchEvent(event);
      return event;
    };
    const kept = () => Object.keys(window.localStorage).filter((key) => key.startsWith("velmoria.studio.desk.draft:"));
    expect(closing().defaultPrevented).toBe(false);
    fireEvent.change(screen.getByRole("textbox", { name: /^Task/ }), { target: { value: "Tidy the notes" } });
    // Kept as typed: closing (from this page or any other) loses nothing, so nothing asks.
    expect(closing().defaultPrevented).toBe(false);
    expect(kept().map((key) => JSON.parse(window.localStorage.getItem(key)!))).toEqual(["Tidy the notes"]);
    // The window started again: the task is back in the composer.
    first.rendered.unmount();
    await mount();
    expect((screen.getByRole("textbox", { name: /^Task/ }) as HTMLTextAreaElement).value).toBe("Tidy the notes");

    // A device that refuses to keep it (storage full): then, and only then, the close asks.
    const refuse = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    fireEvent.change(screen.getByRole("textbox", { name: /^Task/ }), { target: { value: "Tidy the notes today" } });
    const asked = closing();
    expect(asked.defaultPrevented).toBe(true);
    expect(asked.returnValue).toBe("The task you typed for this desk and did not send will be lost.");
    refuse.mockRestore();
    fireEvent.change(screen.getByRole("textbox", { name: /^Task/ }), { target: { value: "Tidy the notes now" } });
    expect(closing().defaultPrevented).toBe(false);
    // Sent: nothing is kept for it any more.
    await choose();
    await start();
    expect(closing().defaultPrevented).toBe(false);
    expect(kept()).toEqual([]);
  });
});
