import { render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge } from "../../test/fake-bridge";
import { WhatsAppSettings } from "./WhatsApp";

const status = (over: Record<string, unknown>) => ({
  available: true,
  enabled: true,
  bridge: { kind: "running" },
  tools: { kind: "ready" },
  link: "paired",
  connected: true,
  down_seconds: null,
  qr_svg: null,
  qr_expires_in: null,
  chats: 3,
  sends_today: 0,
  daily_send_limit: 10,
  tools_servers: [{ tenant_id: "personal-1", name: "velmoria-whatsapp", tools: 7 }],
  ...over,
});

async function mount(answer: unknown) {
  installBridge({ whatsapp_status: () => answer });
  render(
    <LocaleProvider>
      <WhatsAppSettings workspaces={[{ id: "personal-1", name: "Me" }, { id: "acme", name: "Acme" }]} />
    </LocaleProvider>,
  );
  await act(() => flush(20));
}

describe("WhatsApp in Settings", () => {
  it("names the tools server of each workspace for teammates' grants", async () => {
    await mount(status({}));
    expect(screen.getByTestId("whatsapp-settings-personal-1").textContent).toBe(
      'Me: Tools server velmoria-whatsapp: 7 tools. Grant teammates "mcp:velmoria-whatsapp" to let their sessions use it.',
    );
    expect(screen.getByTestId("whatsapp-settings-acme").textContent).toBe("Acme: No WhatsApp tools server here.");
  });

  it("sends the member to Connect while WhatsApp is off", async () => {
    await mount(status({ enabled: false, tools_servers: [] }));
    expect(screen.getByText(/Connect it on the Connect page/)).toBeTruthy();
    expect(screen.queryByTestId("whatsapp-settings-acme")).toBeNull();
  });
});
