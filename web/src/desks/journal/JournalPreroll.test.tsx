import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { STORAGE_PREFIX } from "../../lib/storage";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { JournalPreroll } from "./JournalPreroll";

const block = (source: string, status: string, over: Record<string, unknown> = {}) => ({
  source,
  status,
  headline: `${source} headline`,
  items: [],
  summarized: false,
  ...over,
});

const preroll = (over: Record<string, unknown> = {}) => ({
  window: { since: "2026-03-09", until: "2026-03-10", gap_days: 1, granularity: "day", is_first_run: false },
  blocks: [
    block("floor", "unavailable", { personal_access_reason: "personal_access:v1:unlock" }),
    block("work", "ok", {
      items: [{ label: "finish", detail: "app", ts: "2026-03-09" }],
      summarized: true,
      summary_note: "showing 12 of 13 commits",
    }),
    block("calendar", "not_connected"),
    block("messages", "not_connected"),
    block("body", "not_connected"),
  ],
  generated_at: "2026-03-10T09:05:00Z",
  ...over,
});

async function mount(handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <JournalPreroll scopeId="brain" />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

describe("Journal pre-roll", () => {
  beforeEach(() => window.localStorage.clear());

  it("asks with the stored last entry and repositories and shows the five blocks by status", async () => {
    window.localStorage.setItem(`${STORAGE_PREFIX}journal.lastEntryDate`, JSON.stringify("2026-03-01"));
    window.localStorage.setItem(`${STORAGE_PREFIX}journal.repoRoots`, JSON.stringify(["/src/app"]));
    const bridge = await mount({ personal_context_preroll: () => preroll() });
    expect(bridge.callsOf("personal_context_preroll").at(-1)).toEqual({
      scopeId: "brain",
      lastEntryDate: "2026-03-01",
      repoRoots: ["/src/app"],
    });
    expect(screen.getByTestId("preroll-window").textContent).toBe("Since Mar 9, 2026 (1 day)");
    expect(screen.getAllByTestId(/^preroll-(floor|work|calendar|messages|body)$/).map((li) => li.dataset.status)).toEqual([
      "unavailable",
      "ok",
      "not_connected",
      "not_connected",
      "not_connected",
    ]);
    expect(screen.getByText("Restore access").dataset.reason).toBe("personal_access:v1:unlock");
    expect(screen.getByText("showing 12 of 13 commits")).toBeTruthy();
    expect(screen.getByTestId("repository").textContent).toContain("/src/app");
  });

  it("frames a first run and adds only absolute repository folders", async () => {
    const bridge = await mount({
      personal_context_preroll: () =>
        preroll({ window: { since: "2026-02-24", until: "2026-03-10", gap_days: 14, granularity: "month", is_first_run: true } }),
    });
    expect(screen.getByTestId("preroll-window").textContent).toBe("Your first two weeks, since Feb 24, 2026");
    const field = screen.getByLabelText("Repository folder (full path)");
    fireEvent.change(field, { target: { value: "relative/app" } });
    expect(screen.getByText("Give the folder's full path, starting with /.")).toBeTruthy();
    fireEvent.change(field, { target: { value: " /home/me/src/lib " } });
    fireEvent.click(screen.getByText("Add"));
    await act(() => flush(20));
    expect(JSON.parse(window.localStorage.getItem(`${STORAGE_PREFIX}journal.repoRoots`) ?? "null")).toEqual(["/home/me/src/lib"]);
    expect(bridge.callsOf("personal_context_preroll").at(-1)).toEqual({
      scopeId: "brain",
      lastEntryDate: null,
      repoRoots: ["/home/me/src/lib"],
    });
  });
});
