import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { answerConfirm } from "../../test/confirm";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { PersonalDisable, personalParent } from "./PersonalDisable";

async function mount(handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  const onDisabled = vi.fn();
  render(
    <LocaleProvider>
      <PersonalDisable parentTenantId="acme" name="My Brain" onDisabled={onDisabled} />
    </LocaleProvider>,
  );
  await act(() => flush());
  return { bridge, onDisabled };
}

async function click(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    await flush(20);
  });
}

/** Turn off, confirmed in the dialog. */
async function turnOffConfirmed() {
  await click("Turn off");
  await answerConfirm("Turn off");
}

async function typePassword(password: string) {
  fireEvent.change(screen.getByLabelText("Your private workspace password"), { target: { value: password } });
  await click("Turn off with this password");
}

const refuse = (error: string) => () => {
  throw error;
};

afterEach(() => vi.restoreAllMocks());

describe("turning the private workspace off from the scope panel", () => {
  it("does nothing until the member confirms", async () => {
    const { bridge, onDisabled } = await mount({ tenant_personal_disable_with_cached: () => null });
    await click("Turn off");
    expect(bridge.calls).toEqual([]);
    expect(await answerConfirm("Cancel")).toMatch(/^Turn off My Brain\? /);
    expect(bridge.calls).toEqual([]);
    expect(onDisabled).not.toHaveBeenCalled();
  });

  it("turns it off with the password this computer holds, for the company workspace it belongs to", async () => {
    const { bridge, onDisabled } = await mount({ tenant_personal_disable_with_cached: () => null });
    await turnOffConfirmed();
    expect(bridge.callsOf("tenant_personal_disable_with_cached")).toEqual([{ tenantId: "acme" }]);
    expect(onDisabled).toHaveBeenCalledWith("My Brain is turned off. Turn it on again with its password.");
  });

  it("asks for the password when this computer holds none, then turns it off with it", async () => {
    const { bridge, onDisabled } = await mount({
      tenant_personal_disable_with_cached: refuse("tenant error: no cached personal credential"),
      tenant_personal_disable: () => null,
    });
    await turnOffConfirmed();
    expect(screen.getByText(/This computer does not hold the password/)).toBeTruthy();
    expect(onDisabled).not.toHaveBeenCalled();
    await typePassword("  typed pw ");
    expect(bridge.callsOf("tenant_personal_disable")).toEqual([{ tenantId: "acme", personalCredential: "  typed pw " }]);
    expect(onDisabled).toHaveBeenCalledWith("My Brain is turned off. Turn it on again with its password.");
  });

  it("keeps the form with a sentence for a wrong password, and checks for an empty one first", async () => {
    const { bridge, onDisabled } = await mount({
      tenant_personal_disable_with_cached: refuse("tenant error: no cached personal credential"),
      tenant_personal_disable: refuse("personal_access:v1:sign_in"),
    });
    await turnOffConfirmed();
    await typePassword("  ");
    expect(screen.getByRole("alert").textContent).toBe("Type your password first.");
    expect(bridge.callsOf("tenant_personal_disable")).toEqual([]);
    await typePassword("wrong");
    expect(screen.getByRole("alert").textContent).toBe("That is not the password of your private workspace. It is still on; try again.");
    expect(screen.getByLabelText("Your private workspace password")).toBeTruthy();
    expect(onDisabled).not.toHaveBeenCalled();
    await click("Cancel");
    expect(screen.getByRole("button", { name: "Turn off" })).toBeTruthy();
  });

  it.each([
    ["tenant error: runtime returned 404: personal scope not provisioned", null, "Your private workspace was already turned off."],
    ["runtime error: tenant personal disable with cached worker failed", "Your private workspace could not be turned off just now. It is still on; try again in a moment.", null],
  ])("tells %s as a sentence", async (error, alert, notice) => {
    const { onDisabled } = await mount({ tenant_personal_disable_with_cached: refuse(error) });
    await turnOffConfirmed();
    if (alert) expect(screen.getByRole("alert").textContent).toBe(alert);
    if (notice) expect(onDisabled).toHaveBeenCalledWith(notice);
    else expect(onDisabled).not.toHaveBeenCalled();
  });

  it("belongs to the company workspace whose personal status names it, not the first one listed", async () => {
    const scope = (id: string, type: "company" | "personal" | "master") => ({ id, name: id, type, provisioned: true });
    installBridge({
      tenant_personal_status: (args) => {
        const id = (args as { tenantId: string }).tenantId;
        if (id === "broken") throw "runtime error: runtime unreachable";
        return { provisioned: id === "b", personal_scope_id: id === "b" ? "me" : null };
      },
    });
    const scopes = [scope("master", "master"), scope("me", "personal"), scope("acme", "company"), scope("broken", "company"), scope("b", "company")];
    expect((await personalParent(scopes, "me"))?.id).toBe("b");
    expect(await personalParent(scopes, "someone-else")).toBeNull();
    expect(await personalParent([scope("me", "personal")], "me")).toBeNull();
  });
});
