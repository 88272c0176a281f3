import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { answerConfirm } from "../../test/confirm";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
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

async function mount(answer: unknown, handlers: Record<string, Handler> = {}) {
  const bridge = installBridge({ whatsapp_status: () => answer, ...handlers });
  render(
    <LocaleProvider>
      <WhatsAppSettings workspaces={[{ id: "personal-1", name: "Me" }, { id: "acme", name: "Acme" }]} personalScopeId="personal-1" />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

afterEach(() => vi.restoreAllMocks());

describe("WhatsApp in Settings", () => {
  it("names the tools server of each workspace for teammates' grants", async () => {
    await mount(status({}));
    expect(screen.getByTestId("whatsapp-settings-personal-1").textContent).toBe(
      'Me: Tools server velmoria-whatsapp: 7 tools. Grant teammates "mcp:velmoria-whatsapp" to let their sessions use it.',
    );
    expect(screen.getByTestId("whatsapp-settings-acme").textContent).toBe("Acme: No WhatsApp tools server here.");
  });

  it("connects from Settings while WhatsApp is off, and names no server yet", async () => {
    let enabled = false;
    const bridge = await mount(undefined, {
      whatsapp_status: () => status(enabled ? { link: "qr_pending", qr_svg: "<svg/>", qr_expires_in: 60 } : { enabled: false, bridge: { kind: "stopped" }, link: null, tools_servers: [] }),
      whatsapp_connect: () => {
        enabled = true;
        return null;
      },
    });
    expect(screen.queryByTestId("whatsapp-settings-acme")).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Connect WhatsApp" }));
      await flush(20);
    });
    expect(bridge.callsOf("whatsapp_connect")).toEqual([{ scopeId: "personal-1" }]);
    expect(screen.getByRole("img", { name: "QR code to link WhatsApp" })).toBeTruthy();
    expect(screen.getByRole("form", { name: "Link with a phone number instead" })).toBeTruthy();
  });

  it("pairs by phone and disconnects from Settings", async () => {
    const bridge = await mount(status({ link: "pairing_pending" }), {
      whatsapp_pair_phone: () => "abcd1234",
      whatsapp_disconnect: () => true,
    });
    fireEvent.change(screen.getByLabelText("Phone number with country code"), { target: { value: "+34 600 000 000" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Get a code" }));
      await flush(20);
    });
    expect(bridge.callsOf("whatsapp_pair_phone")).toEqual([{ phoneNumber: "34600000000" }]);
    expect(screen.getByTestId("whatsapp-pairing-code").textContent).toBe("ABCD-1234");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
      await flush(20);
    });
    expect(bridge.callsOf("whatsapp_disconnect")).toEqual([]);
    await answerConfirm("Disconnect");
    expect(bridge.callsOf("whatsapp_disconnect")).toHaveLength(1);
    expect(screen.getByRole("status").textContent).toMatch(/^WhatsApp is disconnected\./);
  });
});
