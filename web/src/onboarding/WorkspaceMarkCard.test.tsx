import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../i18n/locale";
import { flush, installBridge, type Handler } from "../test/fake-bridge";
import { WorkspaceMarkCard } from "./WorkspaceMarkCard";

async function pick(container: HTMLElement) {
  const file = new File([new Uint8Array([137, 80, 78, 71])], "mark.png", { type: "image/png" });
  // The picker appears once the stored branding has been read.
  await waitFor(() => expect(container.querySelector('input[type="file"]')).toBeTruthy());
  fireEvent.change(container.querySelector('input[type="file"]')!, { target: { files: [file] } });
  // The file is read as a data URL before the save goes out.
  await waitFor(() => expect(screen.getByTestId("workspace-mark-outcome")).toBeTruthy());
  await act(() => flush(5));
}

const stored = (over: Record<string, unknown> = {}) => ({
  tenant_id: "acme",
  logo_data_url: "data:image/png;base64,TE9HTw==",
  dark_logo_data_url: "data:image/png;base64,REFSSw==",
  mark_data_url: null,
  can_manage: true,
  ...over,
});

async function mountCard(handlers: Record<string, Handler>, logo: string | null = null) {
  const bridge = installBridge(handlers);
  const view = render(
    <LocaleProvider>
      <WorkspaceMarkCard tenantId="acme" logo={logo} darkLogo={null} />
    </LocaleProvider>,
  );
  await act(() => flush(10));
  return { bridge, container: view.container };
}

describe("The workspace mark after setup", () => {
  it("keeps the stored logos the wizard did not replace", async () => {
    const { bridge, container } = await mountCard({
      workspace_branding_get: () => stored(),
      workspace_branding_set: () => stored({ mark_data_url: "data:image/png;base64,TUFSSw==" }),
    });
    expect(screen.getByText("This workspace has no mark yet.")).toBeTruthy();
    await pick(container);
    const [args] = bridge.callsOf("workspace_branding_set") as Record<string, unknown>[];
    expect(args.logoDataUrl).toBe("data:image/png;base64,TE9HTw==");
    expect(args.darkLogoDataUrl).toBe("data:image/png;base64,REFSSw==");
    expect(screen.getByRole("img", { name: "The workspace's current mark" }).getAttribute("src")).toBe("data:image/png;base64,TUFSSw==");
  });

  it("shows the current mark, and to a member who may not manage it no picker", async () => {
    await mountCard({ workspace_branding_get: () => stored({ mark_data_url: "data:image/png;base64,TUFSSw==", can_manage: false }) });
    expect(screen.getByRole("img", { name: "The workspace's current mark" })).toBeTruthy();
    expect(screen.getByText("Only an administrator of this workspace can change its mark.")).toBeTruthy();
    expect(screen.queryByLabelText("Mark (PNG)")).toBeNull();
  });

  it("offers no save while the branding cannot be read, and reads it again", async () => {
    let reads = 0;
    const { bridge } = await mountCard({
      workspace_branding_get: () => {
        reads += 1;
        if (reads === 1) throw "runtime error: runtime unreachable";
        return stored();
      },
    });
    expect(screen.getByRole("alert").textContent).toMatch(/could not be read/);
    expect(screen.queryByLabelText("Mark (PNG)")).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
      await flush(10);
    });
    expect(bridge.callsOf("workspace_branding_get")).toHaveLength(2);
    expect(screen.getByLabelText("Mark (PNG)")).toBeTruthy();
  });

  it("saves the mark under updateMark with the wizard's logos kept", async () => {
    const bridge = installBridge({
      workspace_branding_get: () => stored({ dark_logo_data_url: null }),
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
    installBridge({ workspace_branding_get: () => stored(), workspace_branding_set: () => Promise.reject("runtime error: workspace branding returned status 403") });
    const { container } = render(
      <LocaleProvider>
        <WorkspaceMarkCard tenantId="acme" logo={null} darkLogo={null} />
      </LocaleProvider>,
    );
    await pick(container);
    expect(screen.getByRole("alert").textContent).toBe("runtime error: workspace branding returned status 403");
  });
});
