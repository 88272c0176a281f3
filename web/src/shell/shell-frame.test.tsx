import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { act } from "react";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it, vi } from "vitest";
import { App } from "../App";
import type { TenantSummary } from "../lib/backend";
import { flush, installBridge, type Handler } from "../test/fake-bridge";
import { classifyMintFailure } from "./AddWorkspaceSheet";

const acme: TenantSummary = {
  tenant_id: "acme",
  label: "Acme",
  created_at: "2025-01-01T00:00:00Z",
  is_active: true,
  purpose: null,
  is_default_personal: false,
  personal_access_mode: null,
  personal_account_email: null,
};

async function shell(handlers: Record<string, Handler> = {}, path = "/", navigation = "Navigation") {
  window.history.replaceState(null, "", path);
  const bridge = installBridge({
    auth_any_usable_session: () => true,
    client_update_status: () => ({ update_required: false, current_version: "1.0.0", min_version: null }),
    tenant_list: () => [acme],
    tenant_personal_status: () => ({ provisioned: false, personal_scope_id: null }),
    auth_current_user: () => ({ user_id: "u", email: "ana@acme.io", organization_id: "org_1" }),
    auth_sign_in_state: () => "signed_in",
    team_my_teammates: () => null,
    peek_pending_deep_link_nav: () => null,
    ...handlers,
  });
  render(<App />);
  await screen.findByRole("navigation", { name: navigation });
  await act(() => flush(10));
  return bridge;
}

describe("the shell frame", () => {
  it("shows a company workspace's fourteen desks and the primary one", async () => {
    await shell();
    const nav = screen.getByRole("navigation", { name: "Navigation" });
    const desks = within(nav).getAllByRole("link").filter((a) => a.getAttribute("href")?.startsWith("/agents/"));
    expect(desks).toHaveLength(15);
    expect(desks[0].getAttribute("href")).toBe("/agents/orlu/");
  });

  it("draws each desk with its shipped portrait and each page with an icon, named by its text alone", async () => {
    await shell();
    const nav = screen.getByRole("navigation", { name: "Navigation" });
    const links = within(nav).getAllByRole("link");
    const desks = links.filter((a) => a.getAttribute("href")?.startsWith("/agents/"));
    for (const link of desks) {
      const slug = /^\/agents\/([^/]+)\/$/.exec(link.getAttribute("href") ?? "")?.[1] ?? "";
      const portrait = link.querySelector("img.portrait");
      expect(portrait?.getAttribute("src")).toBe(`/agents/${slug}.svg`);
      expect(existsSync(join(import.meta.dirname, "../../public/agents", `${slug}.svg`))).toBe(true);
      // The portrait is not read out, so the link's name is the persona's name, not an initial before it.
      expect(portrait?.getAttribute("alt")).toBe("");
      expect(link.querySelector(".nav-label")?.textContent).toBe(link.textContent);
    }
    const pages = links.filter((a) => !a.getAttribute("href")?.startsWith("/agents/"));
    expect(pages.length).toBeGreaterThan(5);
    for (const link of pages) expect(link.querySelector("svg[aria-hidden='true']")).not.toBeNull();
  });

  it("opens the add-workspace sheet on its name field and gives focus back to its button on Escape", async () => {
    await shell();
    const opener = screen.getByRole("button", { name: "Add workspace" });
    opener.focus();
    await act(async () => {
      fireEvent.click(opener);
      await flush(5);
    });
    const sheet = await screen.findByRole("dialog", { name: "Add a workspace" });
    await waitFor(() => expect(document.activeElement).toBe(within(sheet).getByLabelText("Name")));
    await act(async () => {
      fireEvent.keyDown(document.activeElement as Element, { key: "Escape" });
      await flush(5);
    });
    expect(screen.queryByRole("dialog", { name: "Add a workspace" })).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });

  it("narrows the desks to the seat's teammates, keeping the primary desk", async () => {
    await shell({ team_my_teammates: () => ["sales", "legal"] });
    const nav = screen.getByRole("navigation", { name: "Navigation" });
    const desks = () =>
      within(nav)
        .getAllByRole("link")
        .map((a) => a.getAttribute("href"))
        .filter((h) => h?.startsWith("/agents/"));
    // The teammates arrive after the frame has drawn every desk; on a loaded machine that can take
    // longer than the frame's own start.
    await waitFor(() => expect(desks()).toEqual(["/agents/orlu/", "/agents/sales/", "/agents/legal/"]), { timeout: 5000 });
  });

  it("says when the company sign-in has lapsed", async () => {
    await shell({ auth_sign_in_state: () => "lapsed" });
    // The sign-in state is asked after the frame's first reads: its notice may come a moment later.
    expect(await screen.findByText(/Your Velmoria sign-in has ended\. You can read, but not save changes or use your AI accounts\./)).toBeTruthy();
  });

  it("a personal desk opened in a company workspace says where it works and offers the way there", async () => {
    await shell({}, "/agents/daily-journal/");
    expect(await screen.findByRole("heading", { name: "Daily Journal works in your private workspace" })).toBeTruthy();
    expect(screen.getByText(/Your private workspace is not turned on yet/)).toBeTruthy();
    // No composer that cannot run here.
    expect(screen.queryByRole("textbox", { name: "Task" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Start the run" })).toBeNull();
    expect(screen.queryByText("Not in this version of Velmoria yet: it arrives with a later update.")).toBeNull();
    // The way in is the private workspace's own Home, where it is turned on.
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Turn on your private workspace" }));
      await flush(10);
    });
    expect(window.location.pathname).toBe("/");
    expect(await screen.findByTestId("private-activation")).toBeTruthy();
  });

  it("with a private workspace, the personal desk offers the switch to it by name", async () => {
    const mine: TenantSummary = { ...acme, tenant_id: "me-p", label: "Ana's brain", is_default_personal: true };
    await shell({ tenant_list: () => [acme, mine] }, "/agents/health/");
    expect(await screen.findByRole("heading", { name: "Lenthe works in your private workspace" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Switch to Ana's brain" })).toBeTruthy();
    expect(screen.queryByRole("textbox", { name: "Task" })).toBeNull();
  });

  it("reports a breadcrumb of the route and the workspace type", async () => {
    const bridge = await shell({ hang_watchdog_report_context: () => null }, "/settings/");
    expect(bridge.callsOf("hang_watchdog_report_context")).toContainEqual({ surface: "/settings", scopeType: "company" });
  });

  it("keeps the member in place when signing out fails", async () => {
    await shell({
      auth_sign_out: () => {
        throw "network down";
      },
    });
    // The profile menu opens from the keyboard as a pointer would open it.
    await act(async () => {
      fireEvent.keyDown(screen.getByRole("button", { name: "Profile" }), { key: "Enter" });
    });
    const signOut = await screen.findByRole("menuitem", { name: "Sign out" });
    await act(async () => {
      fireEvent.click(signOut);
      await flush(10);
    });
    expect(screen.getByText("Couldn’t sign out. Check your connection and try again.")).toBeTruthy();
  });

  it("opens the palette with the keyboard and goes to a matching desk", async () => {
    await shell();
    act(() => {
      fireEvent.keyDown(window, { key: "k", code: "KeyK", ctrlKey: true });
    });
    // The palette loads the first time it opens.
    const palette = within(await screen.findByRole("dialog", { name: "Command palette" }));
    const input = palette.getByRole("combobox");
    fireEvent.change(input, { target: { value: "quorvel" } });
    expect(palette.getAllByRole("option").map((o) => o.textContent)).toEqual(["Quorvel · Sales", "Ask Orlu: “quorvel”"]);
    await act(async () => {
      fireEvent.keyDown(input, { key: "Enter" });
      await flush(10);
    });
    expect(window.location.pathname).toBe("/agents/sales/");
  });

  it("lists the brain's entity matches once typing pauses, and opens one on the brain page", async () => {
    const bridge = await shell({
      search_brain_entities: () => ({
        tenant_id: "acme",
        query: "ana",
        entity_graph: { entities: [{ id: "p1", name: "Ana Ruiz", type: "person", mentions: 3 }], edges: [] },
      }),
    });
    act(() => {
      fireEvent.keyDown(window, { key: "k", code: "KeyK", ctrlKey: true });
    });
    // The palette loads the first time it opens.
    const palette = within(await screen.findByRole("dialog", { name: "Command palette" }));
    const input = palette.getByRole("combobox");
    fireEvent.change(input, { target: { value: "an" } });
    fireEvent.change(input, { target: { value: "ana" } });
    const match = await palette.findByRole("option", { name: "In the brain: Ana Ruiz · person" });
    // Only the query typing paused on was searched.
    expect(bridge.callsOf("search_brain_entities")).toEqual([{ scopeId: "acme", query: "ana", limit: 6 }]);
    await act(async () => {
      fireEvent.click(match);
      await flush(10);
    });
    expect(window.location.pathname + window.location.search).toBe("/brain/?entity=Ana%20Ruiz");
  });

  it("says when the brain could not be searched", async () => {
    await shell({ search_brain_entities: () => ({ tenant_id: "acme", query: "bo", entity_graph: null }) });
    act(() => {
      fireEvent.keyDown(window, { key: "k", code: "KeyK", ctrlKey: true });
    });
    // The palette loads the first time it opens.
    const palette = within(await screen.findByRole("dialog", { name: "Command palette" }));
    fireEvent.change(palette.getByRole("combobox"), { target: { value: "bo" } });
    expect((await palette.findByRole("note")).textContent).toBe(
      "The brain of some workspaces could not be searched just now, so matches may be missing.",
    );
  });

  it("keeps the idempotency key for a retry after an uncertain failure, and drops it after a conflict", async () => {
    const keys: string[] = [];
    const answers: (() => unknown)[] = [
      () => {
        throw "runtime error: timed out";
      },
      () => {
        throw "runtime error: 409 idempotency key reused with a different body";
      },
      () => ({ tenant_id: "side", name: "Side", purpose: null, status: "active", created_at: "now" }),
    ];
    await shell({
      tenant_workspace_mint: (args) => {
        keys.push((args as { idempotencyKey: string }).idempotencyKey);
        return answers.shift()!();
      },
      tenant_switch: () => ({ ...acme, tenant_id: "side" }),
    });
    fireEvent.click(screen.getByRole("button", { name: "Add workspace" }));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Side project" } });
    const create = () =>
      act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "Create" }));
        await flush(10);
      });
    await create();
    expect(screen.getByText(/did not answer in time/)).toBeTruthy();
    await create();
    await create();
    expect(keys[0]).toBe(keys[1]);
    expect(keys[2]).not.toBe(keys[1]);
    expect(window.sessionStorage.getItem("vma.arrived-scope")).toBe("side");
  });

  it.each([
    ["runtime error: request timed out", "transient"],
    ["tenant error: 403 personal_self_serve_disabled", "unavailable"],
    ["runtime error: 409 conflict", "conflict"],
  ])("sorts the creation failure %s as %s", (text, kind) => {
    expect(classifyMintFailure(text)).toBe(kind);
  });

  it("contains a screen that throws and lets the member render it again", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { ContentErrorBoundary } = await import("./ShellFrame");
    let fail = true;
    function Fragile() {
      if (fail) throw new Error("boom");
      return <p>recovered</p>;
    }
    render(
      <ContentErrorBoundary fallback={(reload) => <button onClick={reload}>Reload</button>}>
        <Fragile />
      </ContentErrorBoundary>,
    );
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Reload" }));
    expect(screen.getByText("recovered")).toBeTruthy();
  });
});

describe("the frame in the member's language and at narrow widths", () => {
  const personal: TenantSummary = { ...acme, tenant_id: "me", label: "Me", is_active: false, is_default_personal: true };

  it("names desks, the all-workspaces view and the private placeholder in Spanish", async () => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("es"));
    await shell({}, "/", "Navegación");
    const nav = screen.getByRole("navigation", { name: "Navegación" });
    // A company with no personal workspace: the private placeholder, in Spanish.
    expect(within(nav).getAllByRole("option").map((o) => o.textContent)).toEqual(["Acme", "Privado"]);
    expect(within(nav).getByRole("link", { name: /Mercadotecnia|Brisel/ })).toBeTruthy();
    cleanup();

    await shell({ tenant_list: () => [acme, personal], tenant_personal_status: () => ({ provisioned: true, personal_scope_id: "me" }) }, "/", "Navegación");
    const options = within(screen.getByRole("navigation", { name: "Navegación" })).getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(["Maestro", "Acme", "Me"]);
  });

  it("shows a desk's tagline in Spanish and its canvas in Spanish, not that it is loading", async () => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("es"));
    await shell({}, "/agents/operations/", "Navegación");
    expect(await screen.findByRole("heading", { name: "Insmar", level: 1 })).toBeTruthy();
    expect(screen.getByText("Operaciones · Encuentra las reglas de funcionamiento ocultas en tu forma de trabajar.")).toBeTruthy();
    // The desk's canvas loads with the desk.
    expect(await screen.findByRole("heading", { name: "Reglas de funcionamiento" })).toBeTruthy();
    expect(screen.queryByText("Lo que Insmar hará aquí")).toBeNull();
    expect(screen.queryByText(/Finds the operating rules/)).toBeNull();
  });

  it.each(["/", "/connect/", "/settings/kpis/", "/settings/audit/", "/settings/first-proof/", "/master/", "/wishes/", "/watercooler/", "/academy/"])("%s reads its Home sections and settles without a coming-later card", async (path) => {
    await shell({}, path);
    await waitFor(() => expect(document.querySelector("main [aria-busy='true']")).toBeNull());
    expect(screen.queryByText("Not in this version of Velmoria yet: it arrives with a later update.")).toBeNull();
  });

  it("the engineering desk ships on the checkout its run panel made, and on nothing once it is released", async () => {
    const worktree = { repo: "/home/me/app", folder: "/home/me/app", root: "/data/wt", path: "/data/wt/app-1", branch: "velmoria/thread-1" };
    const bridge = await shell(
      {
        claude_code_engine_get: () => false,
        agent_operating_rules: () => ({ block: null, ruleCount: 0, totalRules: 0, bytes: 0, budgetBytes: 4096, oversizeBytes: null }),
        thread_worktree_ensure: () => worktree,
        thread_worktree_release: () => ({ removed: true, kept_because: null }),
        agent_run: () => ({ final_answer: "Done.", steps_taken: 1, stop_reason: "completed", stop_detail: null, grounded_tenant_id: null, used_fallback: false, native: null }),
        engineering_roadmap: () => ({ items: [], synced_at: null, degrade: null, truncated: false, reason: "not_configured" }),
        engineering_guard_chain: () => ({ tenant_id: "acme", guards: [] }),
        ship_status: () => ({ is_repo: true, branch: "velmoria/thread-1", remote_url: null, repo_root: "/data/wt/app-1", ahead: null, behind: null }),
      },
      "/agents/engineering/",
    );
    await screen.findByRole("heading", { name: "Pelbrin", level: 1 });
    // The desk's canvas loads with the desk.
    await screen.findAllByRole("region", { name: "Ship" });
    const ship = () => screen.getAllByRole("region", { name: "Ship" })[0];
    expect(within(ship()).getByText("Start a run in a folder inside a git repository: the ship panel works on that thread's own checkout.")).toBeTruthy();
    fireEvent.change(screen.getByRole("textbox", { name: "Task" }), { target: { value: "Fix it" } });
    fireEvent.click(screen.getByRole("button", { name: "Type a path instead" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Folder the agent works in" }), { target: { value: "/home/me/app" } });
    fireEvent.click(screen.getByRole("button", { name: "Start the run" }));
    await act(() => flush(15));
    expect(bridge.callsOf("ship_status")).toEqual([{ workspaceRoot: "/data/wt/app-1" }]);
    expect(within(ship()).getByText("Branch velmoria/thread-1")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Release the checkout" }));
    await act(() => flush(10));
    expect(within(ship()).getByText("Start a run in a folder inside a git repository: the ship panel works on that thread's own checkout.")).toBeTruthy();
  });

  it("/brain/ offers the ask box and the entity search of the workspace", async () => {
    await shell({}, "/brain/");
    const box = await screen.findByRole("textbox", { name: "Your question" });
    expect(box.getAttribute("placeholder")).toBe("Ask anything you would ask a colleague with perfect recall.");
    expect(screen.getByRole("textbox", { name: "Find in this workspace's brain" })).toBeTruthy();
    expect(screen.queryByText("Not in this version of Velmoria yet: it arrives with a later update.")).toBeNull();
  });

  it("/docs/ reads the workspace's documents and offers to connect a folder", async () => {
    const bridge = await shell(
      {
        documents_list: () => ({
          files: [],
          truncated: false,
          indexedAt: 1,
          access: "needs_consent",
          grantId: null,
          roots: [],
          policy: { managed: false, mode: "unrestricted", description: "" },
        }),
      },
      "/docs/",
    );
    expect(await screen.findByRole("button", { name: "Connect a folder" })).toBeTruthy();
    expect(await screen.findByText("Connect a folder to let this workspace read its documents.")).toBeTruthy();
    expect(bridge.callsOf("documents_list")).toEqual([{ scopeId: acme.tenant_id }]);
    expect(screen.queryByText("Not in this version of Velmoria yet: it arrives with a later update.")).toBeNull();
  });

  it("opens the sidebar from the top bar's menu button and closes it on a move or Escape", async () => {
    await shell();
    const toggle = screen.getByRole("button", { name: /Menu/ });
    const sidebar = screen.getByRole("navigation", { name: "Navigation" });
    expect(toggle.getAttribute("aria-controls")).toBe(sidebar.id);
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(toggle);
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    expect(sidebar.classList.contains("sidebar-open")).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(sidebar.classList.contains("sidebar-open")).toBe(false);

    fireEvent.click(toggle);
    await act(async () => {
      fireEvent.click(within(sidebar).getByRole("link", { name: "Settings" }));
      await flush(10);
    });
    expect(window.location.pathname).toBe("/settings/");
    expect(sidebar.classList.contains("sidebar-open")).toBe(false);

    // The page already open, chosen again from the menu, closes it too.
    fireEvent.click(toggle);
    expect(sidebar.classList.contains("sidebar-open")).toBe(true);
    await act(async () => {
      fireEvent.click(within(sidebar).getByRole("link", { name: "Settings" }));
      await flush(10);
    });
    expect(window.location.pathname).toBe("/settings/");
    expect(sidebar.classList.contains("sidebar-open")).toBe(false);
  });
});
