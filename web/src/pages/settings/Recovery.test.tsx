import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { Recovery } from "./Recovery";

const facts = (over: Record<string, unknown> = {}) => ({
  tenant_id: "acme-p-1",
  fact_count: 0,
  chunk_count: 0,
  has_personal_recovery: false,
  personal_key_backup_confirmed: false,
  has_passkey_recovery: false,
  inference_path_resolvable: null,
  corpus_at_floor: null,
  ...over,
});

const CODE = "RC-7F3K-9QZP-2M4T";
const DISCLOSURE = "Store this recovery code somewhere only you can reach.";

async function mount(handlers: Record<string, Handler>, scopeId: string | null = "acme-p-1") {
  const bridge = installBridge({
    tenant_fact_summary: () => facts(),
    personal_passkey_recovery_available: () => false,
    ...handlers,
  });
  render(
    <LocaleProvider>
      <Recovery scopeId={scopeId} />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

async function setUp(password: string, name = "Set up a recovery code") {
  fireEvent.change(screen.getByLabelText("Your private workspace password"), { target: { value: password } });
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    await flush(20);
  });
}

afterEach(() => vi.restoreAllMocks());

describe("recovery in Settings", () => {
  it("without a private workspace says to turn it on first", async () => {
    const bridge = await mount({}, null);
    expect(screen.getByText(/Recovery is for your private workspace\. Turn it on first/)).toBeTruthy();
    expect(bridge.callsOf("tenant_fact_summary")).toEqual([]);
  });

  it("shows the new code once with its disclosure, and hides it for good once stored", async () => {
    let setUpDone = false;
    const bridge = await mount({
      tenant_fact_summary: () => facts({ has_personal_recovery: setUpDone }),
      personal_recovery_setup: () => {
        setUpDone = true;
        return { personal_recovery_code: CODE, personal_recovery_disclosure: DISCLOSURE };
      },
    });
    expect(screen.getByTestId("recovery-state").textContent).toMatch(/^No recovery code is set up yet\./);
    await setUp("  my password ");
    // The password goes as typed, untrimmed.
    expect(bridge.callsOf("personal_recovery_setup")).toEqual([{ tenantId: "acme-p-1", personalCredential: "  my password " }]);
    const reveal = screen.getByRole("status", { name: "Your new recovery code. It is shown only this once." });
    expect(reveal.textContent).toContain(DISCLOSURE);
    expect(screen.getByTestId("recovery-code").textContent).toBe(CODE);
    expect(screen.queryByLabelText("Your private workspace password")).toBeNull();
    expect(screen.getByTestId("recovery-state").textContent).toMatch(/^A recovery code is set up\./);

    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "I have stored it" }));
      await flush();
    });
    expect(screen.queryByTestId("recovery-code")).toBeNull();
    expect(document.body.textContent).not.toContain(CODE);
    expect(screen.getByText(/The code is hidden now and cannot be shown again/)).toBeTruthy();
    // With a code in place the form offers a new one.
    expect(screen.getByRole("button", { name: "Make a new recovery code" })).toBeTruthy();
  });

  it("copies the code", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await mount({ personal_recovery_setup: () => ({ personal_recovery_code: CODE, personal_recovery_disclosure: DISCLOSURE }) });
    await setUp("pw-123456");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Copy the code" }));
      await flush();
    });
    expect(writeText).toHaveBeenCalledWith(CODE);
    expect(screen.getByText("Copied.")).toBeTruthy();
  });

  it.each([
    ["personal_access:v1:sign_in", "That is not the password of your private workspace. Nothing changed; try again."],
    [
      "tenant error: runtime returned 400: recovery_unsupported_for_non_crypto_tenant",
      "This workspace is not sealed with a password of its own, so it has no recovery code.",
    ],
    ["runtime error: personal recovery setup worker failed", "The recovery code could not be set up just now. Nothing changed; try again in a moment."],
  ])("tells the refusal %s as a sentence", async (error, sentence) => {
    await mount({
      personal_recovery_setup: () => {
        throw error;
      },
    });
    await setUp("wrong one");
    expect(screen.getByRole("alert").textContent).toBe(sentence);
    expect(screen.queryByTestId("recovery-code")).toBeNull();
  });

  it("asks for the password before calling", async () => {
    const bridge = await mount({});
    await setUp("   ");
    expect(screen.getByRole("alert").textContent).toBe("Type your password first.");
    expect(bridge.callsOf("personal_recovery_setup")).toEqual([]);
  });

  it("says passkey recovery is unavailable without offering it where this computer has no passkeys", async () => {
    const bridge = await mount({});
    expect(screen.getByText("Passkey recovery is not available on this computer. Keep your recovery code instead.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Add passkey recovery" })).toBeNull();
    expect(bridge.callsOf("personal_passkey_recovery_setup")).toEqual([]);
  });

  it.each([
    ["tenant error: passkey recovery is not available on this system", "Passkey recovery is not available on this computer. Keep your recovery code instead."],
    ["tenant error: unlock your private workspace before adding Touch ID recovery", "Unlock your private workspace in this window first, then add passkey recovery."],
  ])("answers the passkey set-up's refusal %s as a sentence", async (error, sentence) => {
    const bridge = await mount({
      personal_passkey_recovery_available: () => true,
      personal_passkey_recovery_setup: () => {
        throw error;
      },
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Add passkey recovery" }));
      await flush(20);
    });
    expect(bridge.callsOf("personal_passkey_recovery_setup")).toEqual([{ tenantId: "acme-p-1" }]);
    expect(screen.getByRole("alert").textContent).toBe(sentence);
  });

  it("adds passkey recovery and says it is on", async () => {
    await mount({
      personal_passkey_recovery_available: () => true,
      personal_passkey_recovery_setup: () => ({ passkey_credential_id: "cred-1", has_passkey_recovery: true }),
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Add passkey recovery" }));
      await flush(20);
    });
    expect(screen.getByRole("status").textContent).toBe("Passkey recovery is on.");
    expect(document.body.textContent).not.toContain("cred-1");
  });

  it("reads a facts failure as a sentence, still offers the set-up, and reads the facts again on Try again", async () => {
    const answers: Handler[] = [
      () => {
        throw "tenant error: runtime returned 503: unavailable";
      },
      () => facts({ has_personal_recovery: true }),
    ];
    const bridge = await mount({ tenant_fact_summary: (args) => answers.shift()!(args) });
    expect(screen.getByText("Whether a recovery code is set up could not be read just now.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Set up a recovery code" })).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
      await flush(20);
    });
    expect(bridge.callsOf("tenant_fact_summary")).toHaveLength(2);
    expect(screen.queryByText("Whether a recovery code is set up could not be read just now.")).toBeNull();
    expect(screen.getByTestId("recovery-state")).toBeTruthy();
  });

  it("says when passkey recovery could not be checked, and checks again on Try again", async () => {
    const answers: Handler[] = [() => Promise.reject("runtime error: keychain busy"), () => true];
    const bridge = await mount({ personal_passkey_recovery_available: (args) => answers.shift()!(args) });
    expect(screen.getByText("Whether this computer can use passkey recovery could not be checked just now.")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
      await flush(20);
    });
    expect(bridge.callsOf("personal_passkey_recovery_available")).toHaveLength(2);
    expect(screen.queryByText("Whether this computer can use passkey recovery could not be checked just now.")).toBeNull();
    expect(screen.getByRole("button", { name: "Add passkey recovery" })).toBeTruthy();
  });
});
