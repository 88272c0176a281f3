import { render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import type { Scope } from "../../shell/scope-model";
import { flush, installBridge } from "../../test/fake-bridge";
import { LiveUpdatesView } from "../settings/LiveUpdates";
import { LiveActivity, readActivity, streamedTenants } from "./LiveActivity";

const scopes: Scope[] = [
  { id: "master", name: "Master", type: "master", provisioned: true },
  { id: "acme", name: "Acme", type: "company", provisioned: true },
  { id: "private", name: "Private", type: "personal", provisioned: false },
  { id: "me-p", name: "Me", type: "personal", provisioned: true },
];

async function mount(shown: Scope[], onActivity = vi.fn()) {
  const bridge = installBridge({ master_stream_set: () => null });
  const view = render(
    <LocaleProvider>
      <LiveActivity scopes={shown} onActivity={onActivity} />
    </LocaleProvider>,
  );
  await act(() => flush(5));
  return { bridge, view, onActivity };
}

afterEach(() => window.localStorage.clear());

describe("live activity on the Master board", () => {
  it("streams exactly the provisioned workspaces shown, and none once the board goes", async () => {
    expect(streamedTenants(scopes)).toEqual(["acme", "me-p"]);
    const { bridge, view } = await mount(scopes);
    expect(bridge.callsOf("master_stream_set")).toEqual([{ tenantIds: ["acme", "me-p"] }]);
    view.rerender(
      <LocaleProvider>
        <LiveActivity scopes={scopes.slice(0, 2)} onActivity={() => {}} />
      </LocaleProvider>,
    );
    await act(() => flush(5));
    expect(bridge.callsOf("master_stream_set").at(-1)).toEqual({ tenantIds: ["acme"] });
    view.unmount();
    await act(() => flush(5));
    expect(bridge.callsOf("master_stream_set").at(-1)).toEqual({ tenantIds: [] });
  });

  it("shows each event under its workspace's name, newest first, and reads the board again for real activity only", async () => {
    const { bridge, onActivity } = await mount(scopes);
    expect(screen.getByText(/^Listening for activity/)).toBeTruthy();
    act(() => bridge.emit("runtime://activity", { tenant_id: "acme", event_type: "stream.connected" }));
    expect(onActivity).not.toHaveBeenCalled();
    act(() => bridge.emit("runtime://activity", { tenant_id: "acme", event_type: "memory.ingested" }));
    act(() => bridge.emit("runtime://activity", { tenant_id: "ghost", event_type: "x" }));
    expect(onActivity.mock.calls).toEqual([["acme"], ["ghost"]]);
    const rows = screen.getByTestId("live-activity").querySelectorAll("li");
    expect([...rows].map((r) => r.textContent?.replace(/\s+now$/, ""))).toEqual([
      "A workspace: something new happened. The board has been refreshed.",
      "Acme: something new happened. The board has been refreshed.",
      "Acme: live updates connected.",
    ]);
    expect(screen.getByTestId("live-activity").textContent).not.toMatch(/memory\.ingested|ghost/);
  });

  it.each([null, "text", { tenant_id: "acme" }, { tenant_id: 3, event_type: "x" }])("ignores the payload %o", (payload) => {
    expect(readActivity(payload, 1)).toBeNull();
  });
});

describe("the live updates gauge in settings", () => {
  it.each([
    [{ open_stream_count: 0, cap: 32, last_event_at_ms: null, streams: [] }, ["No live updates are open. They open while the Master board is on screen."]],
    [
      {
        open_stream_count: 2,
        cap: 32,
        last_event_at_ms: Date.now(),
        streams: [
          { tenant_id: "acme", connected: true, last_event_at_ms: Date.now(), events_seen: 3, closed_reason: null },
          { tenant_id: "gone", connected: false, last_event_at_ms: null, events_seen: 0, closed_reason: "tenant_unavailable" },
        ],
      },
      [
        "2 of 32 live updates open. Last activity now.",
        "Acme: connected 3 updates received",
        "A workspace: closed by your organisation; it stays closed until the Master board is opened again. 0 updates received",
      ],
    ],
  ])("reads %#", async (status, lines) => {
    installBridge({ master_stream_status: () => status });
    render(
      <LocaleProvider>
        <LiveUpdatesView scopes={scopes} />
      </LocaleProvider>,
    );
    await act(() => flush(5));
    const text = document.querySelector("#settings-live-updates")!;
    for (const line of lines) expect([...text.querySelectorAll("p, li")].map((e) => e.textContent?.replace(/\s+/g, " ").trim())).toContain(line);
    expect(text.textContent).not.toMatch(/tenant_unavailable/);
  });
});
