import { render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { PoolBody } from "./InferencePool";

async function mount(handlers: Record<string, Handler>, language: "en" | "es" = "en") {
  window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
  installBridge(handlers);
  render(
    <LocaleProvider>
      <PoolBody tenantId="ws1" />
    </LocaleProvider>,
  );
  await act(() => flush(20));
}

describe("the inference pool", () => {
  it("shows the plane, the programs found and each provider's residency", async () => {
    await mount({
      machine_subscription_plane_status: () => "needs_sign_in",
      machine_account_cli_snapshot: () => ({
        claude_cli: { installed: true, install_url: "https://example.com" },
        ambient_accounts: [{ id: "cli:openai-codex", provider: "openai-codex", binary: "codex", version: null, status: "quota_limited" }],
      }),
      inference_pool_governance: () => ({
        policy: "default",
        allow_china_egress: false,
        allow_shared_keys: false,
        providers: [
          { provider: "openai-api", egress: "us", permitted: true },
          { provider: "minimax", egress: "china", permitted: false },
        ],
        allowed_providers: ["openai-api"],
      }),
    });
    expect(screen.getByText("Sign in again to use your subscriptions in this workspace.")).toBeTruthy();
    expect(screen.getByText("Claude Code is installed.")).toBeTruthy();
    expect(screen.getByText("usage limit reached")).toBeTruthy();
    const rows = screen.getAllByRole("row").map((r) => r.textContent);
    expect(rows).toEqual(["OpenAI APIUnited Statesallowedin the pool", "MinimaxChinanot allowed"]);
  });

  it("leaves out a part this build cannot answer", async () => {
    await mount({ machine_subscription_plane_status: () => "signed_in" });
    expect(screen.getByText("Ready: your sign-in to this workspace lets its work use your subscriptions here; each account below says whether it is signed in.")).toBeTruthy();
    expect(screen.queryByText("Programs on this computer")).toBeNull();
    expect(screen.queryByText(/not ready in this version/)).toBeNull();
    expect(screen.queryByText(/Command \S+ not found/)).toBeNull();
  });

  it("says once that none of it is in this build", async () => {
    await mount({});
    expect(screen.getAllByText("This part of Velmoria is not ready in this version yet. It arrives with a later update.")).toHaveLength(1);
  });

  it.each([
    ["en", "default", "Standard policy"],
    ["es", "default", "Política estándar"],
    ["en", "local_us_only", "Policy: United States and this computer only"],
    ["es", "cost_sensitive", "Política: primero el menor coste"],
    ["en", "enterprise", "Policy for large organisations"],
    // A policy this version does not know reads by its words, never as its key.
    ["en", "eu_residency", "Your organisation's policy “Eu residency”"],
    ["es", "eu_residency", "La política «Eu residency» de tu organización"],
    ["en", "constructor", "Your organisation's policy “Constructor”"],
  ] as const)("in %s names the policy %s as “%s”", async (language, policy, words) => {
    await mount(
      { inference_pool_governance: () => ({ policy, allow_china_egress: false, allow_shared_keys: false, providers: [], allowed_providers: [] }) },
      language,
    );
    const line = document.querySelector(".stack > p")?.textContent ?? "";
    expect(line.startsWith(`${words} · `)).toBe(true);
    if (policy !== "constructor") expect(line).not.toContain(policy);
  });
});
