import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { App } from "../App";
import { flush, installBridge, type Handler } from "../test/fake-bridge";

async function open(path: string, handlers: Record<string, Handler> = {}) {
  window.history.replaceState(null, "", path);
  const bridge = installBridge({ peek_pending_deep_link_nav: () => null, auth_route_report: () => null, ...handlers });
  render(<App />);
  await act(() => flush(10));
  return bridge;
}

describe("the set-up pages", () => {
  it("an invitation whose workspace slug begins with a dash is refused before anything is called", async () => {
    const bridge = await open("/onboarding/team-member/?tenant=-acme&invite=tok");
    expect(await screen.findByText("This invite link is invalid or expired")).toBeTruthy();
    expect(bridge.callsOf("auth_sign_in_begin")).toEqual([]);
  });

  it("a valid invitation signs in with its workspace slug once accepted", async () => {
    const bridge = await open("/onboarding/team-member/?tenant=acme&company=Acme&inviter=ana@acme.io", {
      auth_sign_in_begin: () => ({ authorize_url: "https://idp.example/a", state: "s" }),
      open_external_url: () => null,
    });
    expect(await screen.findByText("Join Acme on Velmoria")).toBeTruthy();
    expect(screen.getByText("ana@acme.io invited you.")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Accept invite" }));
      await flush(10);
    });
    expect(bridge.callsOf("auth_sign_in_begin")).toEqual([{ tenantSlug: "acme" }]);
    expect(screen.getByText("Finish signing in in your browser. This step moves on by itself.")).toBeTruthy();
  });

  it("the update page offers the download when no automatic update is available", async () => {
    await open("/onboarding/update-required/", {
      client_update_status: () => ({ update_required: true, current_version: "1.0.0", min_version: "1.4.0" }),
    });
    expect(await screen.findByText("Update required")).toBeTruthy();
    expect(await screen.findByText("1.0.0")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Update and restart" }));
      await flush();
    });
    expect(screen.getByText("An automatic update is not available right now. Download the latest version to continue.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Download the latest version" })).toBeTruthy();
  });

  it("the fork sends a member without a session to the front door, unless it came from it", async () => {
    await open("/onboarding/who-for/", { auth_current_user: () => null });
    expect(await screen.findByText("Welcome to Velmoria")).toBeTruthy();
    await open("/onboarding/who-for/?via=gate", { auth_current_user: () => null });
    expect(await screen.findByText("Opening yours asks you to sign in once more in your browser.")).toBeTruthy();
  });

  it("the fork says why the company choice is off when this build has no company sign-up address", async () => {
    await open("/onboarding/who-for/", { auth_current_user: () => ({ user_id: "u1", email: "me@example.com" }) });
    const button = (await screen.findByRole("button", { name: "Set up my company" })) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    const reason = document.getElementById(button.getAttribute("aria-describedby") ?? "");
    expect(reason?.textContent).toMatch(/^This copy of Velmoria has no company sign-up address/);
  });

  it("the router set-up shows a saved configuration instead of choices", async () => {
    const bridge = await open("/onboarding/router/", {
      router_config_get: () => ({ version: 1, provider_choices: { code: "primary", judgment: "fallback" }, updated_utc: "2025-02-01T09:00:00Z" }),
    });
    // The time as the member reads it, never the raw text.
    expect(await screen.findByText(/^Router configured\. 2 categories set, last updated Feb 1, 2025, \d{1,2}:\d{2}\s?[AP]M\.$/)).toBeTruthy();
    expect(bridge.callsOf("detect_clis")).toEqual([]);
  });

  it.each([
    ["en", "This part of Velmoria is not ready in this version yet. It arrives with a later update."],
    ["es", "Esta parte de Velmoria aún no está lista en esta versión. Llegará con una actualización posterior."],
  ])("the router set-up before the router lands tells the member in a sentence (%s), never the raw text", async (language, sentence) => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    // No handler for detect_clis: the fake bridge answers "Command detect_clis not found", as the back end does.
    await open("/onboarding/router/", { router_config_get: () => ({ version: 1, provider_choices: {} }) });
    expect(await screen.findByText(sentence)).toBeTruthy();
    expect(screen.queryByText(/Command detect_clis not found/)).toBeNull();
    expect(screen.queryByRole("button", { name: /Try again|Intentar de nuevo/ })).toBeNull();
  });

  it("the router set-up offers a category without a route as skip this category, and the rest under More options", async () => {
    await open("/onboarding/router/", {
      router_config_get: () => ({ version: 1, provider_choices: {} }),
      claude_cli_status: () => ({ installed: false, install_url: "https://example.com/install" }),
      detect_clis: () => ({
        detected: [],
        needs_api_key_fallback: false,
        presets: [
          { category: "vision", primary: null, fallback: null },
          { category: "code", primary: null, fallback: { provider: "ollama", model: "qwen", reason: "", requires_api_key: null } },
        ],
      }),
    });
    expect(await screen.findAllByText("skip this category")).toHaveLength(1);
    expect(screen.queryByText("Skip this category")).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "More options" }));
      await flush();
    });
    expect(screen.getAllByText("skip this category")).toHaveLength(2);
  });

  it("a command that fails for another reason keeps its text and its retry", async () => {
    await open("/onboarding/router/", {
      router_config_get: () => ({ version: 1, provider_choices: {} }),
      detect_clis: () => {
        throw "the program list could not be read";
      },
    });
    expect(await screen.findByText("the program list could not be read")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
  });
});

describe("the personal onboarding", () => {
  const signedOut = { auth_current_user: () => null, router_config_get: () => ({ version: 1, provider_choices: {} }) };

  it("refuses a passphrase of 15 characters before any command is called", async () => {
    const bridge = await open("/onboarding/personal/", signedOut);
    expect(await screen.findByText("Set up your private workspace")).toBeTruthy();
    fireEvent.click(screen.getByText("Use the passphrase you saved for your existing brain."));
    await act(async () => {
      fireEvent.change(screen.getByLabelText("Passphrase"), { target: { value: ` ${"p".repeat(15)} ` } });
      fireEvent.click(screen.getByRole("button", { name: "Continue" }));
      await flush();
    });
    expect(screen.getByText("Enter your existing passphrase of at least 16 characters.")).toBeTruthy();
    expect(bridge.callsOf("personal_sign_in_begin")).toEqual([]);
  });

  it("refuses the work address as the personal one", async () => {
    const bridge = await open("/onboarding/personal/", {
      ...signedOut,
      auth_current_user: () => ({ email: "ana@acme.io", organization_id: "org_1" }),
      auth_active_tenant: () => "acme",
      tenant_active: () => ({ tenant_id: "acme", is_default_personal: false }),
    });
    expect(await screen.findByText("Add your private workspace")).toBeTruthy();
    await act(async () => {
      fireEvent.change(screen.getByLabelText("Personal email"), { target: { value: "ANA@acme.io" } });
      fireEvent.click(screen.getByRole("button", { name: "Continue with personal email" }));
      await flush();
    });
    expect(screen.getByText("Use a personal email that is different from your work email.")).toBeTruthy();
    expect(bridge.callsOf("personal_account_sign_in_begin")).toEqual([]);
  });

  it("opens on the recovery screen with recover=1 and offers to set up a brain instead", async () => {
    await open("/onboarding/personal/?recover=1", signedOut);
    expect(await screen.findByText("Recover your brain")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Recover" }));
    expect(screen.getByText("Enter your recovery code.")).toBeTruthy();
    fireEvent.click(screen.getByText("I don’t have a code, set up my brain instead"));
    expect(screen.getByText("Set up your private workspace")).toBeTruthy();
  });

  it("a recovery refused for a mismatched code says so", async () => {
    const bridge = await open("/onboarding/personal/?recover=1", {
      ...signedOut,
      personal_recover_begin: () => ({ authorize_url: "https://idp.example/r", state: "r1" }),
      open_external_url: () => null,
    });
    await screen.findByText("Recover your brain");
    await act(async () => {
      fireEvent.change(screen.getByLabelText("Recovery code"), { target: { value: "ABCD-1234" } });
      fireEvent.click(screen.getByRole("button", { name: "Recover" }));
      await flush(10);
    });
    expect(bridge.callsOf("personal_recover_begin")).toEqual([{ recoveryCode: "ABCD-1234" }]);
    await act(async () => {
      bridge.emit("auth:personal-recovery-failed", "code_mismatch");
      await flush();
    });
    expect(screen.getByText("That recovery code did not work. Check it and enter it again.")).toBeTruthy();
  });

  it("a passphrase sign-in that returns a recovery code shows it and confirms the backup", async () => {
    const bridge = await open("/onboarding/personal/", {
      ...signedOut,
      personal_sign_in_begin: () => ({ authorize_url: "https://idp.example/p", state: "p" }),
      open_external_url: () => null,
      personal_confirm_key_backup: () => ({ personal_key_backup_confirmed: true }),
      connector_oauth_configured: () => ({ google: true }),
    });
    await screen.findByText("Set up your private workspace");
    fireEvent.click(screen.getByText("Use the passphrase you saved for your existing brain."));
    await act(async () => {
      fireEvent.change(screen.getByLabelText("Passphrase"), { target: { value: "correct horse battery staple" } });
      fireEvent.click(screen.getByRole("button", { name: "Continue" }));
      await flush(10);
    });
    await act(async () => {
      bridge.emit("auth:personal-provisioned", {
        tenant_id: "p9",
        user_id: "u",
        personal_recovery_code: "RC-1111-2222",
        personal_recovery_disclosure: "Keep this somewhere safe.",
      });
      await flush();
    });
    expect(screen.getByText("RC-1111-2222")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "I have saved it, continue" }));
      await flush(10);
    });
    expect(bridge.callsOf("personal_confirm_key_backup")).toEqual([{ tenantId: "p9" }]);
    expect(screen.getByText("Pick what to bring in")).toBeTruthy();
  });
});
