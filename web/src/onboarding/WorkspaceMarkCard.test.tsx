import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../i18n/locale";
import { flush, installBridge } from "../test/fake-bridge";
import { WorkspaceMarkCard } from "./WorkspaceMarkCard";

async function pick(container: HTMLElement) {
  const file = new File([new Uint8Array([137, 80, 78, 71])], "mark.png", { type: "image/png" });
  fireEvent.change(container.querySelector('input[type="file"]')!, { target: { files: [file] } });
  // The file is read as a data URL before the save goes out.
  await waitFor(() => expect(screen.getByTestId("workspace-mark-outcome")).toBeTruthy());
  await act(() => flush(5));
}

describe("The workspace mark after setup", () => {
  it("saves the mark under updateMark with the wizard's logos kept", async () => {
    const bridge = installBridge({
      workspace_branding_set: () => ({ tenant_id: "acme", logo_data_url: null, dark_logo_data_url: null, mark_data_url: "x", can_manage: true }),
    });
    const { container } = render(
      <LocaleProvider>
        <WorkspaceMarkCard tenantId="acme" logo="data:image/png;base64,AA==" darkLogo={null} />
      </LocaleProvider>,
    );
    await pick(container);
    const [args] = bridge.callsOf("workspace_branding_set") as Record<string, unknown>[];
    expect(args.tenantId).toBe("acme");
    expect(args.logoDataUrl).toBe("data:image/png;base64,AA==");
    expect(args.darkLogoDataUrl).toBeNull();
    expect(args.updateMark).toBe(true);
    expect(String(args.markDataUrl)).toMatch(/^data:image\/png;base64,/);
    expect(screen.getByTestId("workspace-mark-outcome").textContent).toBe("The mark is saved.");
  });

  it("shows the runtime's refusal as it comes", async () => {
    installBridge({ workspace_branding_set: () => Promise.reject("runtime error: workspace branding returned status 403") });
    const { container } = render(
      <LocaleProvider>
        <WorkspaceMarkCard tenantId="acme" logo={null} darkLogo={null} />
      </LocaleProvider>,
    );
    await pick(container);
    expect(screen.getByRole("alert").textContent).toBe("runtime error: workspace branding returned status 403");
  });
});
