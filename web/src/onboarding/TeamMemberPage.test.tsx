import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { analytics } from "../lib/analytics";
import { flush, installBridge, type Handler } from "../test/fake-bridge";

const TOKEN = "inv-tok-7f3a9c";

async function open(path: string, handlers: Record<string, Handler> = {}) {
  window.history.replaceState(null, "", path);
  const bridge = installBridge({
    peek_pending_deep_link_nav: () => null,
    acknowledge_pending_deep_link_nav: () => null,
    auth_route_report: () => null,
    open_external_url: () => null,
    auth_sign_in_begin: () => ({ authorize_url: "https://idp.example/authorize?state=s1", state: "s1" }),
    auth_current_user: () => null,
    ...handlers,
  });
  render(<App />);
  await act(() => flush(10));
  return bridge;
}

const link = (params: Record<string, string>) => `/onboarding/team-member/?${new URLSearchParams(params).toString()}`;

async function accept() {
  await act(async () => {
    fireEvent.click(await screen.findByRole("button", { name: "Accept invite" }));
    await flush(10);
  });
}

/** Accepts the invitation and lets the sign-in poll find the member, landing on the first search. */
async function atFirstSearch(handlers: Record<string, Handler>) {
  const bridge = await open(link({ tenant: "norv", company: "Norv", invite: TOKEN }), {
    auth_current_user: () => ({ user_id: "u1", email: "ben@norv.io", organization_id: "org_norv" }),
    ...handlers,
  });
  await accept();
  await screen.findByRole("heading", { name: "Try the brain" });
  return bridge;
}

async function search(text?: string) {
  await act(async () => {
    if (text !== undefined) fireEvent.change(screen.getByRole("textbox"), { target: { value: text } });
    fireEvent.click(screen.getByRole("button", { name: "Search" }));
    await flush(10);
  });
}

const citation = (i: number, confidence: number) => ({
  chunk_id: `c${i}`,
  source_type: "doc",
  source_uri: `drive://minutes-${i}`,
  timestamp: "2026-12-01T10:00:00Z",
  snippet: `Snippet ${i}`,
  confidence,
});

describe("the teammate's invite link", () => {
  it("opened from outside, shows its company and inviter as plain text, and its token reaches neither analytics nor a command", async () => {
    const capture = vi.spyOn(analytics, "capture");
    const bridge = await open("/onboarding/sign-in/");
    const target = `/onboarding/team-member?tenant=norv&company=${encodeURIComponent("<b>Norv</b>")}&inviter=${encodeURIComponent("<i>ana@norv.io</i>")}&invite=${TOKEN}`;
    await act(async () => {
      bridge.emit("app:navigate", { path: target, generation: "4" });
      await flush(10);
    });
    expect(await screen.findByText("Join <b>Norv</b> on Velmoria")).toBeTruthy();
    expect(screen.getByText("<i>ana@norv.io</i> invited you.")).toBeTruthy();
    expect(document.querySelector(".wizard-body b, .wizard-body i")).toBeNull();
    expect(bridge.callsOf("acknowledge_pending_deep_link_nav")).toEqual([{ generation: "4" }]);

    await accept();
    expect(bridge.callsOf("auth_sign_in_begin")).toEqual([{ tenantSlug: "norv" }]);
    const started = capture.mock.calls.filter((c) => c[0] === "team_member_onboarding_started").map((c) => c[1]);
    expect(started).toEqual([{ has_token: true, has_tenant: true, has_inviter: true, link_status: "valid" }]);
    expect(JSON.stringify(capture.mock.calls)).not.toContain(TOKEN);
    expect(JSON.stringify(bridge.calls)).not.toContain(TOKEN);
  });

  it("a second link while the wizard shows starts it again for that invitation", async () => {
    const bridge = await open(link({ tenant: "norv", company: "Norv", invite: TOKEN }));
    await accept();
    expect(screen.getByRole("heading", { name: "Sign in with your work account" })).toBeTruthy();
    await act(async () => {
      bridge.emit("app:navigate", { path: "/onboarding/team-member?tenant=acme&company=Acme", generation: "5" });
      await flush(10);
    });
    expect(await screen.findByText("Join Acme on Velmoria")).toBeTruthy();
    await accept();
    expect(bridge.callsOf("auth_sign_in_begin")).toEqual([{ tenantSlug: "norv" }, { tenantSlug: "acme" }]);
  });

  it.each([
    ["no workspace slug", { company: "Norv", invite: TOKEN }, { has_token: true, has_tenant: false, has_inviter: false }],
    ["a slug of blanks", { tenant: "   ", inviter: "ana@norv.io" }, { has_token: false, has_tenant: false, has_inviter: true }],
    ["a slug with a slash", { tenant: "norv/../x", invite: TOKEN }, { has_token: true, has_tenant: true, has_inviter: false }],
  ])("%s is an invalid link, reported without the token", async (_case, params, presence) => {
    const capture = vi.spyOn(analytics, "capture");
    const bridge = await open(link(params as Record<string, string>));
    expect(await screen.findByText("This invite link is invalid or expired")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Go to the start" }).getAttribute("href")).toBe("/");
    expect(capture.mock.calls.filter((c) => c[0] === "team_member_onboarding_started").map((c) => c[1])).toEqual([
      { ...presence, link_status: "invalid" },
    ]);
    expect(JSON.stringify(capture.mock.calls)).not.toContain(TOKEN);
    expect(bridge.callsOf("auth_sign_in_begin")).toEqual([]);
  });
});

describe("the teammate's sign-in step", () => {
  it("a refused start shows the failure and starts again on Try again", async () => {
    let answers = 0;
    const bridge = await open(link({ tenant: "norv" }), {
      auth_sign_in_begin: () => {
        answers += 1;
        if (answers === 1) throw "tenant mismatch for this account";
        return { authorize_url: "https://idp.example/authorize?state=s2", state: "s2" };
      },
    });
    await accept();
    expect(
      screen.getByText(
        "This account doesn't belong to this workspace. Sign in with the work account that matches your invite, or ask your admin to re-send the invite for the right workspace.",
      ),
    ).toBeTruthy();
    expect(bridge.callsOf("open_external_url")).toEqual([]);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
      await flush(10);
    });
    expect(bridge.callsOf("auth_sign_in_begin")).toHaveLength(2);
    expect(bridge.callsOf("open_external_url")).toEqual([{ url: "https://idp.example/authorize?state=s2" }]);
    expect(screen.getByText("Finish signing in in your browser. This step moves on by itself.")).toBeTruthy();
  });

  it("a callback the browser rejected shows its kind's sentence while waiting", async () => {
    const bridge = await open(link({ tenant: "norv" }));
    await accept();
    await act(async () => {
      bridge.emit("auth:sign-in-failed", "access_denied: User cancelled!");
      await flush();
    });
    expect(
      screen.getByText(
        "The sign-in was rejected or cancelled in the browser. Try again. If one sign-in method keeps failing, enter your email address and continue with your password or an email sign-in code.",
      ),
    ).toBeTruthy();
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
  });

  it("moves on by itself once the poll finds the signed-in member", async () => {
    const bridge = await atFirstSearch({});
    expect(bridge.callsOf("auth_current_user").length).toBeGreaterThan(0);
    expect((screen.getByRole("textbox") as HTMLInputElement).value).toBe("Try it. Ask your brain about your last team meeting.");
  });
});

describe("the teammate's first search", () => {
  it.each<[string, Handler, RegExp, string[]]>([
    [
      "hits without an answer",
      () => ({ answer: null, citations: [citation(1, 0.913), citation(2, 0.5)] }),
      /^2 results in \d+\.\d{2}s$/,
      ["Snippet 1", "drive://minutes-1 · 91% confidence", "drive://minutes-2 · 50% confidence"],
    ],
    [
      "an answer with one citation",
      () => ({ answer: "The team agreed to ship on Friday.", citations: [citation(1, 0.8)] }),
      /^1 result in \d+\.\d{2}s$/,
      ["The team agreed to ship on Friday.", "drive://minutes-1"],
    ],
    [
      "an unreachable brain",
      () => ({ answer: null, citations: [], reason: "runtime_unreachable", source: "unavailable" }),
      /^Could not reach your brain in time \(\d+\.\d{2}s\)\. Nothing was made up\.$/,
      [],
    ],
    ["no citation", () => ({ answer: null, citations: [] }), /^No match yet \(\d+\.\d{2}s\)\. Try a different question\.$/, []],
    [
      "a failed call",
      () => {
        throw "retrieval failed";
      },
      /^Search errored after \d+\.\d{2}s$/,
      [],
    ],
  ])("%s", async (_case, retrieve, banner, shown) => {
    const capture = vi.spyOn(analytics, "capture");
    const bridge = await atFirstSearch({ retrieve_query: retrieve });
    expect(screen.getByRole("button", { name: "Continue" }).hasAttribute("disabled")).toBe(true);
    await search("  What did we decide on Monday?  ");
    expect(bridge.callsOf("retrieve_query")).toEqual([
      { scopeId: "norv", query: "What did we decide on Monday?", maxCitations: 5, modelPreset: "default" },
    ]);
    expect(screen.getByText(banner)).toBeTruthy();
    for (const text of shown) expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Continue" }).hasAttribute("disabled")).toBe(false);
    const reported = capture.mock.calls.filter((c) => c[0] === "team_member_onboarding_first_search").map((c) => c[1]);
    expect(reported).toHaveLength(1);
    expect(reported[0]).toMatchObject({ budget_ms: 60_000 });
  });

  it("an empty question cannot be sent", async () => {
    const bridge = await atFirstSearch({ retrieve_query: () => ({ citations: [] }) });
    await act(async () => {
      fireEvent.change(screen.getByRole("textbox"), { target: { value: "   " } });
    });
    expect(screen.getByRole("button", { name: "Search" }).hasAttribute("disabled")).toBe(true);
    await act(async () => {
      fireEvent.submit(screen.getByRole("textbox").closest("form") as HTMLFormElement);
      await flush();
    });
    expect(bridge.callsOf("retrieve_query")).toEqual([]);
  });

  it("skipped, then past the personal layer, ends on the signed-in address and reports the whole run", async () => {
    const capture = vi.spyOn(analytics, "capture");
    await atFirstSearch({});
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Skip for now" }));
      await flush();
    });
    expect(screen.getByText("Your personal layer is private. Only you can search it. Admins cannot see it.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Connect personal sources" }).getAttribute("href")).toBe("/connect/");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Continue" }));
      await flush();
    });
    expect(screen.getByText("Signed in as ben@norv.io.")).toBeTruthy();
    expect(screen.getByText("under 5 minutes")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Start using Velmoria" }));
    const completed = capture.mock.calls.filter((c) => c[0] === "team_member_onboarding_completed").map((c) => c[1]);
    expect(completed).toHaveLength(1);
    expect(completed[0]).toMatchObject({ first_search_latency_ms: null });
    expect(typeof (completed[0] as { total_ms: unknown }).total_ms).toBe("number");
    expect(window.location.pathname).toBe("/");
  });
});
