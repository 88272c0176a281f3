import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { keyForStart } from "./builder-start";
import { BuilderSessionForm } from "./BuilderSessions";
import { builderTexts } from "./builder-texts";

const t = builderTexts.en;

function answer(key: string, replayed = false) {
  return {
    session_id: `s-${key}`,
    tenant_id: "acme",
    wish: { id: `w-${key}` },
    gathering: { gathering_id: `build-s-${key}`, title: "Dark mode", status: "open", created_at: "2026-12-19", last_activity_at: "2026-12-19" },
    replayed,
  };
}

function form(handler: Handler) {
  let n = 0;
  const bridge = installBridge({ builder_session_start: handler });
  render(
    <LocaleProvider>
      <BuilderSessionForm tenantId="acme" mintKey={() => `k${++n}`} />
    </LocaleProvider>,
  );
  return bridge;
}

async function start(wish: string, title: string) {
  fireEvent.change(screen.getByRole("textbox", { name: t.wish }), { target: { value: wish } });
  fireEvent.change(screen.getByRole("textbox", { name: t.gatheringTitle }), { target: { value: title } });
  fireEvent.click(screen.getByRole("button", { name: /Start a builder session|Try the same start again/ }));
  await act(() => flush(10));
}

type Sent = { tenantId: string; request: { wish_text: string; gathering_title: string; idempotency_key: string } };

describe("builder sessions on Connect", () => {
  it("keeps the key for a retry of the same start and mints a new one for the next", async () => {
    let calls = 0;
    const bridge = form((a) => {
      calls += 1;
      if (calls === 1) throw "runtime error: runtime unreachable: timed out";
      return answer((a as Sent).request.idempotency_key, calls === 2);
    });
    await start("Dark mode please", "Dark mode");
    expect(screen.getByRole("alert").textContent).toContain(t.unreachable);
    expect(screen.getByRole("button", { name: t.retry })).toBeTruthy();
    await start("Dark mode please", "Dark mode");
    expect(screen.getByRole("status").textContent).toContain(t.replayed("Dark mode"));
    expect(screen.getByRole("link", { name: t.openGathering }).getAttribute("href")).toBe("/watercooler/?gathering=build-s-k1");
    await start("Offline mode", "Offline");
    const keys = (bridge.callsOf("builder_session_start") as Sent[]).map((c) => c.request.idempotency_key);
    expect(keys).toEqual(["k1", "k1", "k2"]);
    expect((bridge.callsOf("builder_session_start") as Sent[])[0]).toEqual({ tenantId: "acme", request: { wish_text: "Dark mode please", gathering_title: "Dark mode", idempotency_key: "k1" } });
  });

  it("treats changed fields after a failure as a new start", async () => {
    const bridge = form(() => {
      throw "runtime error: builder-session response failed its atomic contract";
    });
    await start("Dark mode", "Dark");
    expect(screen.getByRole("alert").textContent).toBe("The session did not start: builder-session response failed its atomic contract");
    await start("Dark mode for mobile", "Dark");
    expect((bridge.callsOf("builder_session_start") as Sent[]).map((c) => c.request.idempotency_key)).toEqual(["k1", "k2"]);
  });

  it.each([
    [null, "a", "b", "fresh"],
    [{ wish: "a", title: "b", key: "old" }, "a", "b", "old"],
    [{ wish: "a", title: "b", key: "old" }, "a", "c", "fresh"],
    [{ wish: "a", title: "b", key: "old" }, "a ", "b", "fresh"],
  ])("key for %j with (%s, %s) → %s", (pending, wish, title, key) => expect(keyForStart(pending, wish, title, () => "fresh").key).toBe(key));
});
