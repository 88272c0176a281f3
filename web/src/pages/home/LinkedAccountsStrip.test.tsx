import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { LinkedAccountsStrip } from "./LinkedAccountsStrip";

const account = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  label: "Work",
  email: "ana@acme.io",
  is_ambient: false,
  is_default: false,
  status: "linked",
  drift_notice: null,
  ...over,
});

const base: Record<string, Handler> = {
  claude_accounts_list: () => [],
  codex_accounts_list: () => [],
  machine_subscription_plane_status: () => "signed_in",
  machine_account_cli_snapshot: () => ({ claude_cli: { installed: true, install_url: "https://x" }, ambient_accounts: [] }),
  codex_cli_status: () => ({ installed: true, install_url: "https://y" }),
};

async function mount(handlers: Record<string, Handler>, personal = false) {
  const bridge = installBridge({ ...base, ...handlers });
  render(
    <LocaleProvider>
      <LinkedAccountsStrip tenantId="acme" personal={personal} />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

describe("the linked-accounts strip", () => {
  it("lists each linked account with its status and checks one again", async () => {
    const bridge = await mount({
      claude_accounts_list: () => [account("c1", { is_default: true }), account("c2", { label: "Home" })],
      codex_accounts_list: () => [account("x1", { label: "Laptop", email: null, status: "needs_login", is_default: true })],
      claude_accounts_refresh: () => ({ id: "c1", status: "logged_in" }),
    });
    const claude = screen.getByTestId("linked-claude-c1");
    expect(claude.textContent).toMatch(/Claude.*Work.*ana@acme\.io.*Linked.*Tried first/);
    expect(screen.getByTestId("linked-codex-x1").textContent).toMatch(/Codex.*Laptop.*Needs sign-in/);
    // Only a provider with more than one account has an order to try them in.
    expect(screen.getByTestId("linked-codex-x1").textContent).not.toContain("Tried first");
    expect(screen.getByTestId("linked-claude-c2").textContent).not.toContain("Tried first");
    fireEvent.click(claude.querySelector("button") as HTMLButtonElement);
    await act(() => flush(20));
    expect(bridge.callsOf("claude_accounts_refresh")).toEqual([{ tenantId: "acme", id: "c1" }]);
    expect(claude.querySelector(".list-row-detail")?.textContent).toBe("ana@acme.io · Linked · Checked just now.");
    expect(screen.getByText("Manage on Connect").getAttribute("href")).toBe("/connect/");
    // The check recorded the account's health anew, so the strip read everything again.
    for (const cmd of ["machine_subscription_plane_status", "machine_account_cli_snapshot"])
      expect(bridge.callsOf(cmd)).toEqual([{ tenantId: "acme" }, { tenantId: "acme" }]);
  });

  it("reads the account again after a check and says one state, never the old one beside the verdict", async () => {
    // This computer's own login: its files showed no sign-in, the program answers signed in.
    let status = "needs_login";
    await mount({
      claude_accounts_list: () => [account("default", { label: "Default (~/.claude login)", email: null, is_ambient: true, is_default: true, status })],
      claude_accounts_refresh: () => {
        status = "linked";
        return { id: "default", status: "logged_in" };
      },
    });
    const detail = () => screen.getByTestId("linked-claude-default").querySelector(".list-row-detail")?.textContent;
    // Its files are not the program's word: the row says it is not checked yet, never a state the check contradicts.
    expect(detail()).toBe("Not checked yet");
    fireEvent.click(screen.getByRole("button", { name: "Check" }));
    await act(() => flush(20));
    expect(detail()).toBe("Linked · Checked just now.");
    expect(screen.getByTestId("linked-claude-default").textContent).not.toMatch(/e-mail|Needs sign-in|Not checked/);
  });

  it("sets each account out as a list row: who over how it stands, its marks and action at the end", async () => {
    await mount({ claude_accounts_list: () => [account("c1", { is_default: true }), account("c2")] });
    const row = screen.getByTestId("linked-claude-c1");
    const part = (name: string) => row.querySelector(`:scope > .list-row-${name}`) as HTMLElement | null;
    expect(row.matches("ul.list > li.list-row")).toBe(true);
    expect(part("main")?.querySelector(".list-row-title")?.textContent).toBe("Claude · Work");
    expect(part("main")?.querySelector(".list-row-detail")?.textContent).toBe("ana@acme.io · Linked");
    expect(part("trail")?.textContent).toBe("Tried firstCheck again");
    expect(part("lead")?.getAttribute("data-tone")).toBe("success");
  });

  it.each(["en", "es"] as const)("in %s marks neither account tried first when each provider has one", async (language) => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    await mount({
      claude_accounts_list: () => [account("default", { label: "Default (~/.claude login)", email: null, is_ambient: true, is_default: true })],
      codex_accounts_list: () => [account("default", { label: "Default", email: null, is_ambient: true, is_default: true })],
    });
    for (const id of ["linked-claude-default", "linked-codex-default"]) {
      expect(screen.getByTestId(id).textContent).not.toMatch(/Tried first|Se prueba primero/);
      expect(screen.getByTestId(id).textContent).toMatch(language === "en" ? /Check/ : /Comprobar/);
    }
    window.localStorage.clear();
  });

  it("says so when nothing is linked", async () => {
    await mount({});
    expect(screen.getByText(/No Claude or Codex account is linked/)).toBeTruthy();
  });

  it("says in a sentence when neither list can be read", async () => {
    await mount({
      claude_accounts_list: () => {
        throw "runtime error: registry unreadable";
      },
      codex_accounts_list: () => {
        throw "runtime error: registry unreadable";
      },
    });
    expect(screen.getByText(/could not be read right now/)).toBeTruthy();
    expect(screen.queryByText(/registry unreadable/)).toBeNull();
  });

  it.each([
    ["needs_sign_in", false, /sign-in to this workspace has ended/, true],
    ["scope_denied", false, /does not run on subscription accounts/, false],
    // A private workspace never had a sign-in of its own here, so none has ended.
    ["needs_sign_in", true, /^Your private workspace has no sign-in of its own on this computer/, false],
  ])("tells the workspace's plane %s (private: %s) beside the accounts", async (plane, personal, sentence, offersSignIn) => {
    await mount({ claude_accounts_list: () => [account("c1")], machine_subscription_plane_status: () => plane }, personal);
    expect(screen.getByText(sentence)).toBeTruthy();
    expect(screen.queryByRole("link", { name: "Sign in again" }) !== null).toBe(offersSignIn);
    if (personal) expect(screen.queryByText(/has ended/)).toBeNull();
  });

  it("names a missing program whose accounts are linked", async () => {
    await mount({
      codex_accounts_list: () => [account("x1")],
      codex_cli_status: () => ({ installed: false, install_url: "https://y" }),
      machine_account_cli_snapshot: () => ({ claude_cli: { installed: false, install_url: "https://x" }, ambient_accounts: [] }),
    });
    expect(screen.getByText("Codex is not installed on this computer, so its accounts cannot run here.")).toBeTruthy();
    // No Claude account is linked, so its missing program is no news here.
    expect(screen.queryByText(/Claude Code is not installed/)).toBeNull();
  });
});
