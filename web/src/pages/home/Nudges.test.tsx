import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, readStored } from "../../lib/storage";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { PersonalElsewhere } from "./PersonalElsewhere";
import { PrivateActivationCard } from "./PrivateActivationCard";
import { ReconnectNudge } from "./ReconnectNudge";
import { RecoveryKeyNudge, recoveryNeed } from "./RecoveryKeyNudge";

async function mount(node: React.ReactNode, handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(<LocaleProvider>{node}</LocaleProvider>);
  await act(() => flush(20));
  return bridge;
}

const facts = (over: Record<string, unknown>) => ({
  tenant_id: "me",
  fact_count: 0,
  chunk_count: 0,
  has_personal_recovery: null,
  personal_key_backup_confirmed: null,
  has_passkey_recovery: null,
  inference_path_resolvable: null,
  corpus_at_floor: null,
  ...over,
});

beforeEach(() => window.localStorage.clear());

describe("the recovery-key nudge", () => {
  it.each([
    [{ has_personal_recovery: false, personal_key_backup_confirmed: false }, "none"],
    [{ has_personal_recovery: true, personal_key_backup_confirmed: false }, "unconfirmed"],
    [{ has_personal_recovery: true, personal_key_backup_confirmed: true }, null],
    [{ has_personal_recovery: null, personal_key_backup_confirmed: null }, null],
    [{ has_personal_recovery: true, personal_key_backup_confirmed: null }, null],
  ])("facts %j call for %s", (over, need) => {
    expect(recoveryNeed(facts(over))).toBe(need);
  });

  it("without a key asks to set one up and goes to Settings", async () => {
    await mount(<RecoveryKeyNudge scopeId="me" />, { tenant_fact_summary: () => facts({ has_personal_recovery: false, personal_key_backup_confirmed: false }) });
    expect(screen.getByRole("heading", { name: "Back up your recovery key" })).toBeTruthy();
    expect(screen.getByText("Set up a recovery key").getAttribute("href")).toBe("/settings/#settings-recovery");
    expect(screen.queryByText("I have saved it")).toBeNull();
  });

  it("an unconfirmed key is confirmed with the back end and the nudge thanks and goes", async () => {
    const bridge = await mount(<RecoveryKeyNudge scopeId="me" />, {
      tenant_fact_summary: () => facts({ has_personal_recovery: true, personal_key_backup_confirmed: false }),
      personal_confirm_key_backup: () => ({ personal_key_backup_confirmed: true }),
    });
    fireEvent.click(screen.getByRole("button", { name: "I have saved it" }));
    await act(() => flush(20));
    expect(bridge.callsOf("personal_confirm_key_backup")).toEqual([{ tenantId: "me" }]);
    expect(screen.getByText("Thanks. Your recovery key is backed up.")).toBeTruthy();
    expect(screen.queryByRole("heading", { name: "Back up your recovery key" })).toBeNull();
  });

  it("a refused confirmation says so in a sentence and keeps the nudge", async () => {
    await mount(<RecoveryKeyNudge scopeId="me" />, {
      tenant_fact_summary: () => facts({ has_personal_recovery: true, personal_key_backup_confirmed: false }),
      personal_confirm_key_backup: () => {
        throw "runtime error: confirm-key-backup returned 503";
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "I have saved it" }));
    await act(() => flush(20));
    expect(screen.getByRole("alert").textContent).toBe("We could not confirm your backup. Please try again.");
    expect(screen.queryByText(/503/)).toBeNull();
  });

  it("Later puts it away for that workspace, and a snoozed one reads nothing", async () => {
    const bridge = await mount(<RecoveryKeyNudge scopeId="me" />, { tenant_fact_summary: () => facts({ has_personal_recovery: false }) });
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    expect(screen.queryByRole("heading", { name: "Back up your recovery key" })).toBeNull();
    expect(readStored(StorageKeys.personalFirstRunRecoverySnoozed("me"), false)).toBe(true);
    render(<LocaleProvider><RecoveryKeyNudge scopeId="me" /></LocaleProvider>);
    await act(() => flush(20));
    expect(bridge.callsOf("tenant_fact_summary")).toHaveLength(1);
  });

  it("an unreadable fact summary shows nothing", async () => {
    installBridge({});
    const { container } = render(<LocaleProvider><RecoveryKeyNudge scopeId="me" /></LocaleProvider>);
    await act(() => flush(20));
    expect(container.textContent).toBe("");
  });
});

describe("the reconnect nudge", () => {
  it("shows once when the hint says so, marked as shown, leading to the personal sign-in", async () => {
    const bridge = await mount(<ReconnectNudge scopeId="me" />, { personal_reconnect_nudge_hint: () => true });
    expect(bridge.callsOf("personal_reconnect_nudge_hint")).toEqual([{ tenantId: "me" }]);
    expect(screen.getByRole("heading", { name: "Keep your brain always on" })).toBeTruthy();
    expect(screen.getByText("Sign in again").getAttribute("href")).toBe("/onboarding/sign-in/?personal=1");
    expect(readStored(StorageKeys.personalReconnectNudgeShown("me"), false)).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Not now" }));
    expect(screen.queryByRole("heading", { name: "Keep your brain always on" })).toBeNull();
  });

  it.each([
    ["the hint says no", () => false],
    ["the hint fails", () => {
      throw "runtime error: personal reconnect nudge hint worker failed";
    }],
  ])("stays away when %s", async (_name, hint) => {
    installBridge({ personal_reconnect_nudge_hint: hint });
    const { container } = render(<LocaleProvider><ReconnectNudge scopeId="me" /></LocaleProvider>);
    await act(() => flush(20));
    expect(container.textContent).toBe("");
  });

  it("once shown, never asks again for that workspace", async () => {
    window.localStorage.setItem("velmoria.studio." + StorageKeys.personalReconnectNudgeShown("me"), "true");
    const bridge = await mount(<ReconnectNudge scopeId="me" />, { personal_reconnect_nudge_hint: () => true });
    expect(bridge.callsOf("personal_reconnect_nudge_hint")).toEqual([]);
    expect(screen.queryByRole("heading", { name: "Keep your brain always on" })).toBeNull();
  });
});

describe("the private-activation card", () => {
  const strong = "a-password-of-twenty";

  it("turns the private workspace on from the company with the trimmed password and opens it", async () => {
    const opened: string[] = [];
    const bridge = await mount(
      <PrivateActivationCard placeholderId="private" companyId="acme" onEnabled={async (id) => (opened.push(id), true)} />,
      { tenant_personal_enable: () => ({ personal_scope_id: "acme-p-1", provisioned: true, reactivated: false, bearer_minted: true, bearer_mint_error: null }) },
    );
    const button = screen.getByRole("button", { name: "Turn it on" }) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "too short" } });
    expect(screen.getByText("Use at least 16 characters.")).toBeTruthy();
    expect(button.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: ` ${strong} ` } });
    fireEvent.change(screen.getByLabelText("The same password again"), { target: { value: "different-password-x" } });
    expect(screen.getByText("The two passwords differ.")).toBeTruthy();
    expect(button.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("The same password again"), { target: { value: strong } });
    expect(button.disabled).toBe(false);
    fireEvent.click(button);
    await act(() => flush(20));
    expect(bridge.callsOf("tenant_personal_enable")).toEqual([{ tenantId: "acme", personalCredential: strong }]);
    expect(opened).toEqual(["acme-p-1"]);
    expect(readStored(StorageKeys.privateActivationConverted("private"), false)).toBe(true);
    expect(readStored(StorageKeys.privateActivationShown("private"), false)).toBe(true);
  });

  it.each([
    ["the runtime refuses", () => {
      throw "tenant error: personal enable returned 500";
    }],
    ["the workspace does not open", () => ({ personal_scope_id: "acme-p-1", provisioned: true, reactivated: false, bearer_minted: true, bearer_mint_error: null })],
  ])("says it failed in a sentence when %s", async (_name, enable) => {
    await mount(<PrivateActivationCard placeholderId="private" companyId="acme" onEnabled={async () => false} />, { tenant_personal_enable: enable });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: strong } });
    fireEvent.change(screen.getByLabelText("The same password again"), { target: { value: strong } });
    fireEvent.click(screen.getByRole("button", { name: "Turn it on" }));
    await act(() => flush(20));
    expect(screen.getByRole("alert").textContent).toMatch(/could not be turned on/);
    expect(screen.queryByText(/500/)).toBeNull();
    expect(readStored(StorageKeys.privateActivationConverted("private"), false)).toBe(false);
  });

  it("without a company workspace says where it is turned on and offers the personal e-mail set-up", async () => {
    await mount(<PrivateActivationCard placeholderId="private" companyId={null} onEnabled={async () => true} />, {});
    expect(screen.getByText(/none is open on this computer/)).toBeTruthy();
    expect(screen.queryByLabelText("Password")).toBeNull();
    expect(screen.getByText("Set it up with a personal email instead").getAttribute("href")).toBe("/onboarding/personal/");
  });
});

describe("a company workspace's pointer to the personal sections", () => {
  it("names the private workspace and switches there; a failed switch says so", async () => {
    let answer = false;
    await mount(<PersonalElsewhere personalName="Ana's brain" onSetUp={async () => undefined} onSwitch={async () => answer} />, {});
    expect(screen.getByText(/live in your private workspace, Ana's brain/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Switch to Ana's brain" }));
    await act(() => flush(10));
    expect(screen.getByRole("alert").textContent).toMatch(/switch did not happen/);
    answer = true;
    fireEvent.click(screen.getByRole("button", { name: "Switch to Ana's brain" }));
    await act(() => flush(10));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("without a private workspace offers its set-up, the private workspace's own way in", async () => {
    let setUps = 0;
    await mount(<PersonalElsewhere personalName={null} onSwitch={async () => false} onSetUp={async () => void setUps++} />, {});
    expect(screen.getByText(/You have none yet/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Set up your private workspace" }));
    await act(() => flush(5));
    expect(setUps).toBe(1);
  });
});
