import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge } from "../../test/fake-bridge";
import { VaultMachinerySection } from "./VaultMachinery";

describe("the vault's machinery in Settings", () => {
  it("checks a vault named by its folder and runs a dry run, as on the documents page", async () => {
    const bridge = installBridge({
      vault_cloud_status: () => ({ in_sync_root: true, service: "Dropbox", already_sidecared: false, git_present: true }),
      vault_relocate_machinery: () => ({ moves: [], refused_reason: null, git_pointer: false }),
    });
    render(
      <LocaleProvider>
        <VaultMachinerySection />
      </LocaleProvider>,
    );
    const section = document.querySelector("#settings-vault")!;
    expect(section).toBeTruthy();
    expect(screen.getByRole("button", { name: "Check status" }).hasAttribute("disabled")).toBe(true);
    fireEvent.change(screen.getByLabelText("Vault folder"), { target: { value: " /home/me/Notes " } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Check status" }));
      await flush(20);
    });
    expect(bridge.callsOf("vault_cloud_status")).toEqual([{ vaultPath: "/home/me/Notes" }]);
    expect(screen.getByText("This vault lies in a folder Dropbox keeps in sync.")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Dry run" }));
      await flush(20);
    });
    expect(bridge.callsOf("vault_relocate_machinery")).toEqual([{ vaultPath: "/home/me/Notes", dryRun: true }]);
    expect(screen.getByRole("status").textContent).toBe("Nothing to move: the machinery is already outside the vault.");
  });
});
