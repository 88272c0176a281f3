import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import type { ClaudeAccountView } from "../../generated/commands";
import type { AccountGrantView } from "./accounts-model";
import { answerConfirm } from "../../test/confirm";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { claudeCommands } from "./ClaudeAccounts";
import { codexCommands } from "./CodexAccounts";
import { LinkedAccountsSection } from "./LinkedAccounts";
import type { LinkedAccountCommands } from "./linked-account-commands";
import { StorageKeys, writeStored } from "../../lib/storage";

const WORKSPACES = [
  { id: "ws1", name: "Acme" },
  { id: "ws2", name: "Beta" },
  { id: "ws3", name: "Gamma" },
];

function account(id: string, label: string, extra: Partial<ClaudeAccountView> = {}): ClaudeAccountView {
  return { id, label, email: `${id}@example.com`, is_ambient: false, is_default: false, status: "linked", drift_notice: null, ...extra };
}

function grantRow(id: string, label: string, unrestricted: boolean, granted: string[], revision: number): AccountGrantView {
  return { id, label, email: null, granted_workspaces: granted, unrestricted, grant_schema_version: 2, grant_revision: revision };
}

const installed = () => ({ installed: true, install_url: "https://example.com/setup" });

async function mount(commands: LinkedAccountCommands, handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <LinkedAccountsSection
        program="Claude Code"
        provider={commands === codexCommands ? "codex" : "claude"}
        title="Accounts" body="" idPrefix="acc" tenantId="ws1" workspaces={WORKSPACES} commands={commands} />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

afterEach(() => {
  vi.useRealTimers();
});

describe("the account-by-workspace matrix", () => {
  it("narrows an unrestricted account to every other workspace, then restores it", async () => {
    let rows = [grantRow("a1", "Work", true, [], 4)];
    const bridge = await mount(claudeCommands, {
      claude_cli_status: installed,
      claude_accounts_pending_login: () => null,
      claude_accounts_list: () => [account("a1", "Work", { is_default: true })],
      claude_account_grants_list: () => rows,
      claude_account_grants_replace: (args) => {
        const { workspaceIds, expectedRevision } = args as { workspaceIds: string[]; expectedRevision: number };
        rows = [grantRow("a1", "Work", false, workspaceIds, expectedRevision + 1)];
        return rows;
      },
      claude_account_grants_restore_unrestricted: (args) => {
        rows = [grantRow("a1", "Work", true, [], (args as { expectedRevision: number }).expectedRevision + 1)];
        return rows;
      },
    });
    const box = (ws: string) => screen.getByRole("checkbox", { name: `Work in ${ws}` }) as HTMLInputElement;
    expect([box("Acme").checked, box("Beta").checked, box("Gamma").checked]).toEqual([true, true, true]);

    await act(async () => {
      fireEvent.click(box("Beta"));
      await flush(10);
    });
    expect(bridge.callsOf("claude_account_grants_replace")).toEqual([{ tenantId: "ws1", accountId: "a1", workspaceIds: ["ws1", "ws3"], expectedRevision: 4 }]);
    expect([box("Acme").checked, box("Beta").checked, box("Gamma").checked]).toEqual([true, false, true]);

    // The answer's revision is the one the next change sends.
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "All workspaces" }));
      await flush(10);
    });
    expect(bridge.callsOf("claude_account_grants_restore_unrestricted")).toEqual([{ tenantId: "ws1", accountId: "a1", expectedRevision: 5 }]);
    expect(box("Beta").checked).toBe(true);
    expect(screen.queryByRole("button", { name: "All workspaces" })).toBeNull();
  });

  it("reloads after a stale revision and says so, without retrying the change", async () => {
    let reads = 0;
    const bridge = await mount(codexCommands, {
      codex_cli_status: installed,
      codex_accounts_list: () => [account("c1", "Home")],
      codex_account_grants_list: () => {
        reads += 1;
        return reads === 1 ? [grantRow("c1", "Home", false, ["ws1"], 2)] : [grantRow("c1", "Home", false, ["ws1", "ws3"], 3)];
      },
      codex_account_grants_replace: () => {
        throw "shell error: Codex account grants changed; reload before saving";
      },
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("checkbox", { name: "Home in Beta" }));
      await flush(20);
    });
    expect(bridge.callsOf("codex_account_grants_replace")).toHaveLength(1);
    expect(reads).toBe(2);
    expect(screen.getByText(/changed elsewhere/)).toBeTruthy();
    expect((screen.getByRole("checkbox", { name: "Home in Gamma" }) as HTMLInputElement).checked).toBe(true);
    expect((screen.getByRole("checkbox", { name: "Home in Beta" }) as HTMLInputElement).checked).toBe(false);
    expect(screen.queryByText(/reload before saving/)).toBeNull();
  });
});

describe("the accounts list", () => {
  const base: Record<string, Handler> = {
    claude_cli_status: installed,
    claude_accounts_pending_login: () => null,
    claude_account_grants_list: () => [],
  };

  it("shows e-mail, badge and marks, and reorders by button and by drag", async () => {
    let rows = [account("default", "Default", { is_ambient: true, is_default: true, email: null }), account("a1", "Work"), account("a2", "Home", { status: "session_expired" })];
    const bridge = await mount(claudeCommands, {
      ...base,
      claude_accounts_list: () => rows,
      claude_accounts_reorder: (args) => {
        const ids = (args as { orderedIds: string[] }).orderedIds;
        rows = ids.map((id, i) => ({ ...rows.find((r) => r.id === id)!, is_default: i === 0 }));
        return rows;
      },
    });
    const items = () => screen.getAllByRole("listitem").filter((li) => li.hasAttribute("data-account-id"));
    expect(items().map((li) => li.getAttribute("data-account-id"))).toEqual(["default", "a1", "a2"]);
    expect(within(items()[0]!).getByText("Tried first")).toBeTruthy();
    expect(within(items()[0]!).getByText("Claude on this computer")).toBeTruthy();
    // This computer's own login is named by the page; an e-mail it does not name is no fault.
    expect(within(items()[0]!).queryByText("e-mail not known")).toBeNull();
    expect(within(items()[0]!).queryByRole("button", { name: "Remove" })).toBeNull();
    expect(within(items()[2]!).getByText("Needs sign-in")).toBeTruthy();
    expect(within(items()[1]!).getByText("a1@example.com")).toBeTruthy();

    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Move Home up" }));
      await flush(10);
    });
    expect(bridge.callsOf("claude_accounts_reorder")).toEqual([{ tenantId: "ws1", orderedIds: ["default", "a2", "a1"] }]);

    const data = { setData: () => {}, effectAllowed: "" };
    await act(async () => {
      fireEvent.dragStart(items()[2]!, { dataTransfer: data });
      fireEvent.dragOver(items()[0]!, { dataTransfer: data });
      fireEvent.drop(items()[0]!, { dataTransfer: data });
      await flush(10);
    });
    expect(bridge.callsOf("claude_accounts_reorder")[1]).toEqual({ tenantId: "ws1", orderedIds: ["a1", "default", "a2"] });
    expect(items().map((li) => li.getAttribute("data-account-id"))).toEqual(["a1", "default", "a2"]);
    expect(within(items()[0]!).getByText("Tried first")).toBeTruthy();
  });

  it.each([
    ["logged_in", "needs_login", "linked", "Linked", "Checked just now."],
    ["session_expired", "linked", "session_expired", "Needs sign-in", "Checked just now."],
    ["unverified", "linked", "linked", "Linked", "Could not confirm either way right now. Try again in a moment."],
  ])("a check answering %s reads the row again: one state and one note", async (verdict, before, after, word, note) => {
    let status = before;
    await mount(claudeCommands, {
      ...base,
      claude_accounts_list: () => [account("a1", "Work", { status })],
      claude_accounts_refresh: () => {
        status = after;
        return { id: "a1", status: verdict };
      },
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Check" }));
      await flush(10);
    });
    const row = screen.getAllByRole("listitem").find((li) => li.getAttribute("data-account-id") === "a1")!;
    expect(within(row).getByText(word)).toBeTruthy();
    expect(within(row).getByRole("status").textContent).toBe(note);
    expect(row.textContent).not.toMatch(/Signed in:|session has expired/);
  });

  it("a linked account not signed in says its e-mail is not known; a signed-in one without it says nothing of it", async () => {
    await mount(claudeCommands, {
      ...base,
      claude_accounts_list: () => [account("a1", "Work", { email: null, status: "needs_login" }), account("a2", "Home", { email: null })],
    });
    const row = (id: string) => screen.getAllByRole("listitem").find((li) => li.getAttribute("data-account-id") === id)!;
    expect(within(row("a1")).getByText("e-mail not known")).toBeTruthy();
    expect(within(row("a2")).queryByText("e-mail not known")).toBeNull();
  });

  it("dismisses a drift notice once the back end took the acknowledgement", async () => {
    const bridge = await mount(claudeCommands, {
      ...base,
      claude_accounts_list: () => [account("a1", "Work", { drift_notice: "a1 login changed: x@example.com → y@example.com" })],
      claude_accounts_acknowledge_drift: () => null,
    });
    expect(screen.getByText("a1 login changed: x@example.com → y@example.com")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
      await flush(10);
    });
    expect(bridge.callsOf("claude_accounts_acknowledge_drift")).toEqual([{ tenantId: "ws1", id: "a1" }]);
    expect(screen.queryByText(/login changed/)).toBeNull();
  });

  it.each([
    ["claude", "en", "Default (~/.claude login)", "Claude on this computer"],
    ["claude", "es", "Default (~/.claude login)", "Claude en este equipo"],
    ["codex", "en", "Default (~/.codex login)", "Codex on this computer"],
    ["codex", "es", "Default (~/.codex login)", "Codex en este equipo"],
  ] as const)("names %s's own login on this computer in %s, in the list and the matrix, never by its path", async (provider, language, label, shown) => {
    writeStored(StorageKeys.localePreference, language);
    const ambient = account("default", label, { email: null, is_ambient: true, is_default: true, status: "needs_login" });
    await mount(provider === "claude" ? claudeCommands : codexCommands, {
      [`${provider}_cli_status`]: installed,
      claude_accounts_pending_login: () => null,
      [`${provider}_accounts_list`]: () => [ambient, account("a1", "Work")],
      [`${provider}_account_grants_list`]: () => [grantRow("default", label, true, [], 1), grantRow("a1", "Work", true, [], 1)],
    });
    const row = screen.getAllByRole("listitem").find((li) => li.getAttribute("data-account-id") === "default")!;
    expect(within(row).getByText(shown)).toBeTruthy();
    expect(screen.getByRole("rowheader", { name: shown })).toBeTruthy();
    expect(screen.getByRole("checkbox", { name: language === "en" ? `${shown} in Beta` : `${shown} en Beta` })).toBeTruthy();
    // The member's own names stay as they gave them.
    expect(screen.getByRole("rowheader", { name: "Work" })).toBeTruthy();
    expect(document.body.textContent).not.toContain(label);
    expect(document.body.innerHTML).not.toContain("login)");
  });

  it("removes only after the member confirms, and then lists what the back end lists", async () => {
    let linked = true;
    const ambient = account("default", "Default (~/.claude login)", { email: null, is_ambient: true, is_default: true, status: "needs_login" });
    const bridge = await mount(claudeCommands, {
      ...base,
      // With the last account gone the list answers this computer's own login; remove answers none.
      claude_accounts_list: () => (linked ? [account("a1", "Work")] : [ambient]),
      claude_accounts_remove: () => {
        linked = false;
        return [];
      },
    });
    for (const answer of ["Cancel", "Remove"]) {
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "Remove" }));
        await flush(10);
      });
      expect(bridge.callsOf("claude_accounts_remove")).toEqual([]);
      await answerConfirm(answer, 10);
    }
    expect(bridge.callsOf("claude_accounts_remove")).toEqual([{ tenantId: "ws1", id: "a1" }]);
    expect(screen.queryByText("Work")).toBeNull();
    expect(screen.getByText("Claude on this computer")).toBeTruthy();
    expect(screen.queryByText(/login\)/)).toBeNull();
  });

  it.each([
    // provider, listed status, program installed, the one word, the sign-in offered
    ["claude", "needs_login", true, "Not checked yet", "Sign in again"],
    // Its program gone: the row says so and where to put it back, and offers no sign-in.
    ["claude", "needs_login", false, "Its program is not on this computer: install it again above", null],
    ["claude", "linked", false, "Its program is not on this computer: install it again above", null],
    ["claude", "session_expired", true, "Needs sign-in", "Sign in again"],
    ["codex", "needs_login", true, "Needs sign-in", "Sign in"],
    ["codex", "session_expired", true, "Needs sign-in", "Sign in"],
    ["codex", "needs_login", false, "Its program is not on this computer: install it again above", null],
    ["codex", "linked", false, "Its program is not on this computer: install it again above", null],
    ["codex", "linked", true, "Linked", null],
  ] as const)("%s's own login listed %s (installed: %s) reads %s", async (provider, status, present, word, signIn) => {
    const commands = provider === "codex" ? codexCommands : claudeCommands;
    const bridge = await mount(commands, {
      [`${provider}_cli_status`]: () => ({ installed: present, install_url: "https://example.com/setup" }),
      claude_cli_recheck: () => ({ installed: present, install_url: "https://example.com/setup" }),
      [`${provider}_accounts_list`]: () => [account("default", "Default", { is_ambient: true, is_default: true, email: null, status })],
      [`${provider}_account_grants_list`]: () => [],
      [`${provider === "codex" ? "codex_accounts_login_begin" : "claude_accounts_login_begin"}`]: () => ({
        login_id: "l1",
        authorize_url: "https://auth.example/authorize",
        config_dir: "/slots/x",
      }),
      codex_accounts_login_poll: () => ({ status: "pending", retry_after_ms: 60_000 }),
    });
    const row = screen.getAllByRole("listitem").find((li) => li.getAttribute("data-account-id") === "default")!;
    expect(within(row).getByText(word)).toBeTruthy();
    expect(row.textContent).not.toMatch(/Session expired/);
    const offered = within(row).queryByRole("button", { name: signIn ?? "Sign in" });
    if (!signIn) {
      expect(within(row).queryByRole("button", { name: /^Sign in/ })).toBeNull();
      return;
    }
    expect(offered).toBeTruthy();
    if (provider !== "codex") return;
    // Codex has no sign-in of its own for a row: this computer's login signs in by linking.
    await act(async () => {
      fireEvent.click(offered!);
      await flush(10);
    });
    expect(bridge.callsOf("codex_accounts_login_begin")).toEqual([{ tenantId: "ws1", label: "Codex" }]);
    expect(screen.getByText("Waiting for the sign-in to finish in your browser…")).toBeTruthy();
  });

  it("renames a Codex account", async () => {
    const bridge = await mount(codexCommands, {
      codex_cli_status: installed,
      codex_accounts_list: () => [account("c1", "Home")],
      codex_account_grants_list: () => [],
      codex_accounts_relabel: () => [account("c1", "Family")],
    });
    fireEvent.click(screen.getByRole("button", { name: "Rename" }));
    fireEvent.change(screen.getByLabelText("New name"), { target: { value: "  Family " } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Save name" }));
      await flush(10);
    });
    expect(bridge.callsOf("codex_accounts_relabel")).toEqual([{ tenantId: "ws1", id: "c1", label: "Family" }]);
    expect(screen.getByText("Family")).toBeTruthy();
  });

  it("tells a build without the account commands honestly, never the raw error", async () => {
    await mount(codexCommands, {});
    expect(screen.getAllByText("This part of Velmoria is not ready in this version yet. It arrives with a later update.").length).toBeGreaterThan(0);
    expect(screen.queryByText(/Command \S+ not found/)).toBeNull();
    expect(screen.queryByRole("button", { name: "Link account" })).toBeNull();
  });

  it("offers the install page and no sign-in while the program is missing; check again looks anew", async () => {
    let present = false;
    const bridge = await mount(claudeCommands, {
      ...base,
      claude_cli_status: () => ({ installed: false, install_url: "https://example.com/setup" }),
      refresh_cli_status: () => {
        present = true;
        return { installed: present, install_url: "https://example.com/setup" };
      },
      // With nothing linked the back end lists this computer's own login.
      claude_accounts_list: () => [account("default", "Default (~/.claude login)", { email: null, is_ambient: true, is_default: true, status: "needs_login" })],
    });
    expect(screen.getByText("Claude Code is not installed on this computer.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "How to install Claude Code" }).getAttribute("href")).toBe("https://example.com/setup");
    expect(screen.queryByRole("button", { name: "Link account" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Sign in again" })).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Check again" }));
      await flush(10);
    });
    expect(bridge.callsOf("refresh_cli_status")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Link account" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Sign in again" })).toBeTruthy();
    // Found, it is no longer offered for installing.
    expect(screen.queryByRole("link", { name: "How to install Claude Code" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Check again" })).toBeNull();
  });
});

describe("linking an account", () => {
  async function tick(ms: number) {
    await act(async () => {
      vi.advanceTimersByTime(ms);
      await flush(10);
    });
  }

  it("polls at the pace the back end asks for until linked, then lists the new account", async () => {
    vi.useFakeTimers();
    const answers: unknown[] = [{ status: "retryable", code: "status_unavailable", retry_after_ms: 4000 }, { status: "pending" }, { status: "linked", account: account("a9", "New") }];
    let linked = false;
    const bridge = await mount(claudeCommands, {
      claude_cli_status: installed,
      claude_accounts_pending_login: () => null,
      claude_account_grants_list: () => [],
      claude_accounts_list: () => (linked ? [account("a9", "New")] : []),
      claude_accounts_login_begin: () => ({ login_id: "L1", authorize_url: "https://example.com/authorize?x=1", config_dir: "/slot" }),
      claude_accounts_login_poll: () => {
        const next = answers.shift();
        if ((next as { status: string }).status === "linked") linked = true;
        return next;
      },
    });
    fireEvent.change(screen.getByLabelText("Name for this account"), { target: { value: " New " } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Link account" }));
      await flush(10);
    });
    expect(bridge.callsOf("claude_accounts_login_begin")).toEqual([{ tenantId: "ws1", label: "New" }]);
    expect(screen.getByRole("button", { name: "Reopen the sign-in page" })).toBeTruthy();

    await tick(1500);
    expect(bridge.callsOf("claude_accounts_login_poll")).toHaveLength(1);
    await tick(3900);
    expect(bridge.callsOf("claude_accounts_login_poll")).toHaveLength(1);
    await tick(100);
    expect(bridge.callsOf("claude_accounts_login_poll")).toHaveLength(2);
    await tick(1500);
    expect(bridge.callsOf("claude_accounts_login_poll")).toEqual([
      { tenantId: "ws1", loginId: "L1" },
      { tenantId: "ws1", loginId: "L1" },
      { tenantId: "ws1", loginId: "L1" },
    ]);
    expect(screen.getByText("The account is linked.")).toBeTruthy();
    expect(screen.getByText("New")).toBeTruthy();
    await tick(10_000);
    expect(bridge.callsOf("claude_accounts_login_poll")).toHaveLength(3);
  });

  it("adopts a sign-in already pending, finishes it with a pasted code, and clears the code box", async () => {
    vi.useFakeTimers();
    const bridge = await mount(claudeCommands, {
      claude_cli_status: installed,
      claude_account_grants_list: () => [],
      claude_accounts_list: () => [account("a1", "Work")],
      claude_accounts_pending_login: () => ({ login_id: "L7", mode: "reauth", phase: "awaiting_code", begin: { login_id: "L7", authorize_url: "", config_dir: "/s" } }),
      claude_accounts_login_poll: () => ({ status: "pending" }),
      claude_accounts_login_complete: () => ({ status: "failed", code: "manual_completion_rejected", message: "The code was not accepted." }),
    });
    expect(screen.getByText("Waiting for the new sign-in to finish in your browser…")).toBeTruthy();
    // No address was captured: nothing to reopen, and the member is told why.
    expect(screen.queryByRole("button", { name: "Reopen the sign-in page" })).toBeNull();
    const code = screen.getByLabelText("Code from the sign-in page") as HTMLInputElement;
    fireEvent.change(code, { target: { value: " abc#123 " } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Finish with this code" }));
      await flush(10);
    });
    expect(bridge.callsOf("claude_accounts_login_complete")).toEqual([{ tenantId: "ws1", loginId: "L7", code: "abc#123" }]);
    expect(screen.getByText("The code was not accepted.")).toBeTruthy();
    expect(screen.queryByLabelText("Code from the sign-in page")).toBeNull();
    expect(screen.queryByDisplayValue(/abc#123/)).toBeNull();
  });

  it("shows Reopen once a sign-in taken over while preparing has its address", async () => {
    vi.useFakeTimers();
    let pending = { login_id: "L5", mode: "add", phase: "preparing", begin: null as null | { login_id: string; authorize_url: string; config_dir: string } };
    await mount(claudeCommands, {
      claude_cli_status: installed,
      claude_account_grants_list: () => [],
      claude_accounts_list: () => [],
      claude_accounts_pending_login: () => pending,
      claude_accounts_login_poll: () => ({ status: "retryable", code: "preparing", retry_after_ms: 500 }),
    });
    expect(screen.queryByRole("button", { name: "Reopen the sign-in page" })).toBeNull();
    pending = { ...pending, phase: "awaiting_code", begin: { login_id: "L5", authorize_url: "https://example.com/authorize", config_dir: "/s" } };
    await tick(0);
    expect(screen.getByText("Starting the sign-in…")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Reopen the sign-in page" })).toBeTruthy();
  });

  it("keeps Cancel while cleanup is unconfirmed, and drops the flow only when cancel succeeds", async () => {
    vi.useFakeTimers();
    let cancels = 0;
    const bridge = await mount(claudeCommands, {
      claude_cli_status: installed,
      claude_account_grants_list: () => [],
      claude_accounts_list: () => [],
      claude_accounts_pending_login: () => ({ login_id: "L2", mode: "add", phase: "cleanup_required", begin: null }),
      claude_accounts_login_poll: () => ({ status: "cleanup_required", code: "child_stop_failed", message: "The sign-in program could not be stopped." }),
      claude_accounts_login_cancel: () => {
        cancels += 1;
        if (cancels === 1) throw "shell error: could not stop the sign-in program";
        return null;
      },
    });
    await tick(0);
    expect(screen.getByText("The sign-in program could not be stopped.")).toBeTruthy();
    await tick(20_000);
    expect(bridge.callsOf("claude_accounts_login_poll")).toHaveLength(1);
    const cancel = () => screen.getByRole("button", { name: "Cancel sign-in" });
    await act(async () => {
      fireEvent.click(cancel());
      await flush(10);
    });
    expect(screen.getByText("shell error: could not stop the sign-in program")).toBeTruthy();
    expect(cancel()).toBeTruthy();
    await act(async () => {
      fireEvent.click(cancel());
      await flush(10);
    });
    expect(bridge.callsOf("claude_accounts_login_cancel")).toEqual([
      { tenantId: "ws1", loginId: "L2" },
      { tenantId: "ws1", loginId: "L2" },
    ]);
    expect(screen.queryByRole("button", { name: "Cancel sign-in" })).toBeNull();
  });

  it("keeps polling a Codex sign-in after a failed poll instead of dropping it", async () => {
    vi.useFakeTimers();
    let polls = 0;
    const bridge = await mount(codexCommands, {
      codex_cli_status: installed,
      codex_account_grants_list: () => [],
      codex_accounts_list: () => [],
      codex_accounts_login_begin: () => ({ login_id: "C1", authorize_url: "", config_dir: "/c" }),
      codex_accounts_login_poll: () => {
        polls += 1;
        if (polls === 1) throw "runtime error: codex login poll worker failed";
        return { status: "pending", retry_after_ms: 1000 };
      },
    });
    fireEvent.change(screen.getByLabelText("Name for this account"), { target: { value: "Home" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Link account" }));
      await flush(10);
    });
    expect(screen.queryByLabelText("Code from the sign-in page")).toBeNull();
    expect(screen.queryByRole("button", { name: "Sign in again" })).toBeNull();
    await tick(1500);
    expect(screen.getByText("runtime error: codex login poll worker failed")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Cancel sign-in" })).toBeTruthy();
    await tick(5000);
    expect(bridge.callsOf("codex_accounts_login_poll")).toHaveLength(2);
    expect(screen.queryByText(/worker failed/)).toBeNull();
  });
});
