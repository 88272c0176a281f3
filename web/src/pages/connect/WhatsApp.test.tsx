import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WhatsAppStatus } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { answerConfirm } from "../../test/confirm";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { WhatsAppCard } from "./WhatsApp";

const off: WhatsAppStatus = {
  available: true,
  enabled: false,
  bridge: { kind: "stopped" },
  tools: { kind: "off" },
  link: null,
  connected: false,
  down_seconds: null,
  qr_svg: null,
  qr_expires_in: null,
  chats: null,
  sends_today: null,
  daily_send_limit: 10,
  tools_servers: [],
};

async function mount(handlers: Record<string, Handler>, personalScopeId: string | null = "personal-1") {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <WhatsAppCard personalScopeId={personalScopeId} />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("the WhatsApp card", () => {
  it("connects the private workspace, shows the QR code, pairs by number and disconnects with the note", async () => {
    let current: WhatsAppStatus = off;
    const bridge = await mount({
      whatsapp_status: () => current,
      whatsapp_connect: () => {
        current = { ...off, enabled: true, bridge: { kind: "running" }, tools: { kind: "starting" }, link: "qr_pending", qr_svg: "<svg xmlns='http://www.w3.org/2000/svg'/>", qr_expires_in: 42 };
        return null;
      },
      whatsapp_pair_phone: () => "WXYZ2345",
      whatsapp_disconnect: () => {
        current = off;
        return true;
      },
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Connect WhatsApp" }));
      await flush(20);
    });
    expect(bridge.callsOf("whatsapp_connect")).toEqual([{ scopeId: "personal-1" }]);
    expect(screen.getByRole("img", { name: "QR code to link WhatsApp" })).toBeTruthy();
    expect(screen.getByTestId("whatsapp-qr-countdown").textContent).toBe("This code changes in 0:42.");
    expect(screen.getByTestId("whatsapp-tools").textContent).toMatch(/Preparing the agent tools/);

    // A number without its country code length is refused here, without a call.
    fireEvent.change(screen.getByLabelText("Phone number with country code"), { target: { value: "12345" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Get a code" }));
      await flush(10);
    });
    expect(bridge.callsOf("whatsapp_pair_phone")).toEqual([]);
    fireEvent.change(screen.getByLabelText("Phone number with country code"), { target: { value: "+34 600 123 456" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Get a code" }));
      await flush(10);
    });
    expect(bridge.callsOf("whatsapp_pair_phone")).toEqual([{ phoneNumber: "34600123456" }]);
    expect(screen.getByTestId("whatsapp-pairing-code").textContent).toBe("WXYZ-2345");

    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
      await flush(20);
    });
    expect(bridge.callsOf("whatsapp_disconnect")).toEqual([]);
    await answerConfirm("Disconnect");
    expect(screen.getByRole("status").textContent).toMatch(/still list Velmoria under Linked devices/);
    expect(screen.getByRole("button", { name: "Connect WhatsApp" })).toBeTruthy();
  });

  it("shows a linked phone with its chats and sends, and keeps polling", async () => {
    vi.useFakeTimers();
    let polls = 0;
    await mount({
      whatsapp_status: () => {
        polls += 1;
        return { ...off, enabled: true, bridge: { kind: "running" }, tools: { kind: "ready" }, link: "paired", connected: true, chats: 250, sends_today: 3 };
      },
    });
    expect(screen.getByTestId("whatsapp-linked")).toBeTruthy();
    expect(screen.getByTestId("whatsapp-chats").textContent).toBe("200 of 200 chats brought onto this computer");
    expect(screen.getByTestId("whatsapp-sends").textContent).toBe("3 of 10 messages sent today");
    const before = polls;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5000);
    });
    expect(polls).toBe(before + 1);
  });

  it("says why a connect was refused, and offers nothing without a private workspace", async () => {
    await mount({
      whatsapp_status: () => off,
      whatsapp_connect: () => {
        throw "runtime error: whatsapp:connected_elsewhere";
      },
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Connect WhatsApp" }));
      await flush(20);
    });
    expect(screen.getByRole("alert").textContent).toBe("WhatsApp is already connected in another workspace. Disconnect it there first.");
  });

  it("asks to switch to the private workspace when there is none", async () => {
    await mount({ whatsapp_status: () => off }, null);
    expect(screen.queryByRole("button", { name: "Connect WhatsApp" })).toBeNull();
    expect(screen.getByText(/connects in your private workspace only/)).toBeTruthy();
  });
});
