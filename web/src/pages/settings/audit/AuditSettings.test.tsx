import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { AuditPosture } from "../../../generated/commands";
import { LocaleProvider } from "../../../i18n/locale";
import { flush, installBridge, type Handler } from "../../../test/fake-bridge";
import { auditFailure, exportFileName } from "./audit-sentences";
import { formatDateTime } from "../../../lib/format";
import { auditTexts } from "./audit-texts";
import { saveFileTexts } from "../../../lib/save-file";
import { AuditPostureCard } from "./AuditPostureCard";
import { LocalLogCard } from "./LocalLogCard";

const base: AuditPosture = {
  tenant_id: "acme",
  label: "Acme",
  tier: "team",
  audit_get_requests: null,
  audit_get_requests_effective: false,
  audit_paused: false,
  audit_paused_until: null,
  audit_pause_reason: null,
  audit_redaction_policy_version: 3,
};

async function open(ui: React.ReactNode, handlers: Record<string, Handler>, language: "en" | "es" = "en") {
  window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
  const bridge = installBridge(handlers);
  render(<LocaleProvider>{ui}</LocaleProvider>);
  await act(() => flush(10));
  return bridge;
}

afterEach(() => window.localStorage.clear());

describe("the workspace's audit posture", () => {
  it("reads the posture of the workspace it is given and says what is recorded", async () => {
    const bridge = await open(<AuditPostureCard tenantId="acme" />, { audit_config_get: () => base });
    expect(bridge.callsOf("audit_config_get")).toEqual([{ tenantId: "acme" }]);
    expect(screen.getByTestId("audit-reads").textContent).toBe("Only changes are recorded now; plain reads are not.");
    expect((screen.getByRole("combobox", { name: /Record plain reads/ }) as HTMLSelectElement).value).toBe("default");
    expect(screen.getByText(/redaction policy 3/)).toBeTruthy();
  });

  it.each([
    ["on", true],
    ["off", false],
    ["default", null],
  ])("choosing %s sends the override %s and shows the posture read back", async (choice, sent) => {
    let stored: boolean | null = null;
    const bridge = await open(<AuditPostureCard tenantId="acme" />, {
      audit_config_get: () => base,
      audit_config_set: (args) => {
        stored = (args as { auditGetRequests: boolean | null }).auditGetRequests;
        return { ...base, audit_get_requests: stored, audit_get_requests_effective: stored ?? true };
      },
    });
    if (choice === "default") {
      // Move away from the default first, so that choosing it again is a change.
      fireEvent.change(screen.getByRole("combobox", { name: /Record plain reads/ }), { target: { value: "off" } });
      await act(() => flush(5));
    }
    fireEvent.change(screen.getByRole("combobox", { name: /Record plain reads/ }), { target: { value: choice } });
    await act(() => flush(5));
    expect(bridge.callsOf("audit_config_set").at(-1)).toEqual({ tenantId: "acme", auditGetRequests: sent });
    expect(screen.getByTestId("audit-reads").textContent).toBe(sent === false ? "Only changes are recorded now; plain reads are not." : "Reads are recorded now.");
  });

  it("pauses with the chosen duration and trimmed reason, then shows the pause and resumes", async () => {
    let posture = base;
    const bridge = await open(<AuditPostureCard tenantId="acme" />, {
      audit_config_get: () => posture,
      audit_pause: (args) => {
        const a = args as { durationSeconds: number; reason: string };
        posture = { ...base, audit_paused: true, audit_paused_until: "2026-12-29T10:00:00Z", audit_pause_reason: a.reason };
        return posture;
      },
      audit_resume: () => ({ ...base, audit_paused_until: "2026-12-28T10:05:00Z" }),
    });
    fireEvent.change(screen.getByRole("combobox", { name: "For how long" }), { target: { value: "86400" } });
    fireEvent.change(screen.getByRole("textbox", { name: "Reason" }), { target: { value: "  database migration  " } });
    fireEvent.click(screen.getByRole("button", { name: "Pause" }));
    await act(() => flush(5));
    expect(bridge.callsOf("audit_pause")).toEqual([{ tenantId: "acme", durationSeconds: 86400, reason: "database migration" }]);
    const paused = screen.getByTestId("audit-paused");
    expect(within(paused).getByText(/^Recording is paused until /).textContent).not.toMatch(/\d{4}-\d{2}-\d{2}T/);
    expect(within(paused).getByText("Reason given: database migration")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Resume recording" }));
    await act(() => flush(5));
    expect(bridge.callsOf("audit_resume")).toEqual([{ tenantId: "acme" }]);
    expect(screen.queryByTestId("audit-paused")).toBeNull();
    expect(screen.getByText(/^The last pause ended /)).toBeTruthy();
  });

  it.each([
    ["   ", "Give a reason for the pause: it is kept in the activity log."],
    ["é".repeat(501), "Keep the reason to 500 characters or fewer."],
  ])("refuses a pause reason of %#, sending nothing", async (reason, sentence) => {
    const bridge = await open(<AuditPostureCard tenantId="acme" />, { audit_config_get: () => base, audit_pause: () => base });
    fireEvent.change(screen.getByRole("textbox", { name: "Reason" }), { target: { value: reason } });
    fireEvent.click(screen.getByRole("button", { name: "Pause" }));
    await act(() => flush(5));
    expect(bridge.callsOf("audit_pause")).toHaveLength(0);
    expect(screen.getByRole("alert").textContent).toBe(sentence);
  });

  it("shows a refused write as a sentence and keeps the posture it had", async () => {
    await open(<AuditPostureCard tenantId="acme" />, {
      audit_config_get: () => base,
      audit_config_set: () => {
        throw "runtime error: runtime returned 403: admin role required";
      },
    });
    fireEvent.change(screen.getByRole("combobox", { name: /Record plain reads/ }), { target: { value: "on" } });
    await act(() => flush(5));
    expect(screen.getByRole("alert").textContent).toBe("Only an administrator of this workspace can change what it records.");
    expect(screen.getByTestId("audit-reads").textContent).toBe("Only changes are recorded now; plain reads are not.");
  });

  it("speaks Spanish and shows a failed read as a sentence with a retry", async () => {
    await open(<AuditPostureCard tenantId="acme" />, {
      audit_config_get: () => {
        throw "runtime error: runtime unreachable: connection refused";
      },
    }, "es");
    expect(screen.getByText("Velmoria no pudo conectar con tu espacio. Revisa la conexión y prueba otra vez.")).toBeTruthy();
    expect(screen.queryByText(/runtime/)).toBeNull();
  });
});

describe("audit failures as sentences", () => {
  const t = auditTexts.en;
  it.each([
    ["runtime error: pause reason is required (it is recorded in the tamper-evident audit row)", t.reasonMissing],
    ["runtime error: pause reason must be 500 characters or fewer", t.reasonTooLong],
    ["runtime error: runtime returned 403: admin role required", t.adminOnly],
    ["runtime error: runtime returned 409: audit is not paused", t.notPaused],
    ["runtime error: runtime returned 401: invalid token", t.signInAgain],
    ["runtime error: active tenant acme has no token in keychain (was it deleted?)", t.signInAgain],
    ["runtime error: runtime unreachable: timed out", t.unreachable],
    ["runtime error: runtime returned 500: boom", t.failed],
    ["runtime error: runtime returned 409: stale revision", t.failed],
  ])("%s", (error, sentence) => expect(auditFailure(error, t)).toBe(sentence));

  it("names a saved copy by the local day", () => {
    expect(exportFileName("csv", new Date(2026, 0, 5, 23, 59))).toBe("velmoria-activity-log-2026-01-05.csv");
  });
});

describe("this computer's activity log", () => {
  it.each([
    [true, "The log is intact: every entry is as it was written."],
    [false, "The log has been changed since it was written. Save a copy and keep it before anything else changes."],
  ])("a check answering %s says so", async (intact, sentence) => {
    await open(<LocalLogCard />, { audit_verify_chain: () => intact });
    fireEvent.click(screen.getByRole("button", { name: "Check the log" }));
    await act(() => flush(5));
    expect(screen.getByTestId("audit-chain").textContent).toBe(sentence);
  });

  it("has the back end save the exported bytes in the Downloads folder and names the file it wrote", async () => {
    const bridge = await open(<LocalLogCard />, {
      audit_export: () => Array.from(new TextEncoder().encode("[]")),
      // The day's name was taken: the back end wrote the next one.
      save_copy_to_downloads: (args) => (args as { name: string }).name.replace(/\.json$/, " (2).json"),
    });
    fireEvent.click(screen.getByRole("button", { name: "Save a copy (JSON)" }));
    await act(() => flush(5));
    expect(bridge.callsOf("audit_export")).toEqual([{ format: "json" }]);
    const [saved] = bridge.callsOf("save_copy_to_downloads") as [{ name: string; bytesB64: string }];
    expect(saved.name).toMatch(/^velmoria-activity-log-\d{4}-\d{2}-\d{2}\.json$/);
    expect(atob(saved.bytesB64)).toBe("[]");
    // The sentence says where the file went, under the name it got there.
    const written = saved.name.replace(/\.json$/, " (2).json");
    expect(screen.getByRole("status").textContent).toBe(`Saved to your Downloads folder as ${written}.`);
  });

  it.each([
    ["saved copy failed: the disk is full", "disk-full"],
    ["saved copy failed: the Downloads folder cannot be written to", "not-writable"],
    ["saved copy failed: the Downloads folder is missing", "folder-missing"],
    ["saved copy failed: the copy could not be written", "other"],
    ["Command save_copy_to_downloads not found", "other"],
  ] as const)("a save that fails with %s says why and names no file", async (error, why) => {
    await open(<LocalLogCard />, {
      audit_export: () => Array.from(new TextEncoder().encode("id\n")),
      save_copy_to_downloads: () => {
        throw error;
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Save a copy (CSV)" }));
    await act(() => flush(5));
    expect(screen.getByRole("alert").textContent).toBe(saveFileTexts.en[why]);
    expect(screen.queryByText(/Saved to your Downloads folder/)).toBeNull();
  });

  it.each([
    ["audit log error: The audit log cannot be checked while the keyring is locked or unavailable. Unlock…", "keyringLocked"],
    ["audit log error: The audit log cannot be checked: it was sealed with a key kept in the keyring, and…", "sealKeyMissing"],
    ["audit log error: The audit log is missing: it held rows before…", "logMissing"],
    ["audit log error: open: sqlite: database disk image is malformed", "localFailed"],
  ] as const)("a check that fails with %s reads as its own sentence", async (error, key) => {
    await open(<LocalLogCard />, {
      audit_verify_chain: () => {
        throw error;
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Check the log" }));
    await act(() => flush(5));
    expect(screen.getByRole("alert").textContent).toBe(auditTexts.en[key]);
  });

  it.each([
    ["a break recorded by a write", [{ event: "head_left_unsealed", at: "2026-01-01T10:00:00Z" }, { event: "head_seal_not_valid", at: "2026-03-04T05:06:07Z" }], "2026-03-04T05:06:07Z"],
    ["only a note of an unsealed head", [{ event: "head_left_unsealed", at: "2026-01-01T10:00:00Z" }], null],
  ] as const)("a broken log with %s names when the break was found", async (_what, notes, found) => {
    const rows = [
      { id: "r1", timestamp_utc: "2026-01-01T09:00:00Z", action_type: "ship", payload: { event: "head_seal_not_valid" } },
      ...notes.map((n, i) => ({ id: `n${i}`, timestamp_utc: n.at, action_type: "audit_integrity", payload: { event: n.event } })),
    ];
    await open(<LocalLogCard />, {
      audit_verify_chain: () => false,
      audit_export: () => Array.from(new TextEncoder().encode(JSON.stringify(rows))),
    });
    fireEvent.click(screen.getByRole("button", { name: "Check the log" }));
    await act(() => flush(8));
    const text = screen.getByTestId("audit-chain").textContent;
    if (found === null) expect(text).toBe(auditTexts.en.broken);
    else expect(text).toBe(auditTexts.en.brokenFoundAt(formatDateTime(found, "en")));
  });

  it("a log that cannot be opened reads as a sentence", async () => {
    await open(<LocalLogCard />, {
      audit_verify_chain: () => {
        throw "audit log error: open: unable to open database file";
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Check the log" }));
    await act(() => flush(5));
    expect(screen.getByRole("alert").textContent).toBe("Velmoria could not open this computer's activity log. Restart Velmoria and try again.");
  });
});
