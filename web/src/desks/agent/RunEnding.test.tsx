import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import type { AgentRunResult } from "./review";
import { RunSummary } from "./RunSummary";
import { TurnFailure } from "./ThreadView";
import { threadsTexts, turnEndText } from "./threads-texts";

// A run that stopped because the workspace's service answered too late (its call timed out) reads as
// a slow service with its way forward, never as one out of reach; a refused connection still does.

const SLOW = "tenant error: runtime call failed: The server took too long to answer. Try again in a moment.";
const GONE = "tenant error: runtime call failed: The server could not be reached. Check your network connection and try again.";
// The call never left this device: every connection was busy with other calls until its time ran out.
const BUSY =
  "transport error: The call waited for a free connection until its time ran out: other calls were using every one. Try again in a moment.";
const SENTENCES = {
  en: {
    slow: "Your workspace's service is answering more slowly than usual, so the run stopped before it could go on. Nothing is lost: try again in a moment.",
    gone: "Velmoria could not reach your workspace's service. Check your connection, then try again.",
    busy: "Velmoria was busy with many other calls, so the run waited for a free connection until its time ran out. Nothing is lost: try again in a moment.",
  },
  es: {
    slow: "El servicio de tu espacio responde más despacio de lo habitual, así que la ejecución se detuvo antes de poder seguir. No se ha perdido nada: vuelve a intentarlo en un momento.",
    gone: "Velmoria no pudo contactar con el servicio de tu espacio de trabajo. Comprueba tu conexión y vuelve a intentarlo.",
    busy: "Velmoria estaba ocupada con muchas otras llamadas, así que la ejecución esperó una conexión libre hasta que se le acabó el tiempo. No se ha perdido nada: vuelve a intentarlo en un momento.",
  },
};

const ended = (stop_detail: string): AgentRunResult => ({
  final_answer: null,
  steps_taken: 0,
  stop_reason: "model_error",
  stop_detail,
  grounded_tenant_id: null,
  used_fallback: false,
  native: null,
});

function shown(language: "en" | "es", node: React.ReactNode) {
  window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
  return render(<LocaleProvider>{node}</LocaleProvider>).container.textContent ?? "";
}

describe("how a run on a slow service ended", () => {
  it.each([
    ["en", SLOW, "slow"],
    ["en", GONE, "gone"],
    ["en", BUSY, "busy"],
    ["es", SLOW, "slow"],
    ["es", GONE, "gone"],
    ["es", BUSY, "busy"],
  ] as const)("%s: %s reads as %s, in the summary and in a kept turn", (language, detail, kind) => {
    const others = (["slow", "gone", "busy"] as const).filter((k) => k !== kind);
    for (const node of [<RunSummary runId="r1" result={ended(detail)} />, <TurnFailure text={detail} />]) {
      const text = shown(language, node);
      expect(text).toContain(SENTENCES[language][kind]);
      for (const other of others) expect(text).not.toContain(SENTENCES[language][other]);
    }
  });

  it("keeps the back end's words folded under the sentence", () => {
    shown("en", <TurnFailure text={SLOW} />);
    expect(screen.getAllByRole("alert").at(-1)?.querySelector("details")?.textContent).toContain("took too long");
  });

  it.each([
    ["a slow service", SLOW, "statusTooSlow"],
    ["a service out of reach", GONE, "statusUnreachable"],
    ["no free connection", "tenant error: runtime HTTP error: " + BUSY.replace("transport error: ", ""), "statusNoFreeConnection"],
  ] as const)("names the thread's ending after %s", (_what, detail, key) => {
    for (const language of ["en", "es"] as const)
      expect(turnEndText({ ended: "model_error", detail }, threadsTexts[language])).toBe(threadsTexts[language][key]);
  });
});

// A run the model's billing or an unrunnable tool call stopped: the back end's own sentence, in the
// page's language, its tool named as code, nothing English folded under it on a Spanish page.
const BILLING =
  "this run was pinned to Claude, so it did not fall back to another provider. Claude cannot answer: the account's credit balance is too low. Add credit or change the plan in the account's billing settings, or choose another model.";
const NOT_RUN =
  "I could not run the `read_file` tool, so I have no results to report. Nothing was searched and nothing was found — this is not an empty answer from your brain. Please try again.";
const SAID = {
  en: {
    billing: "This run was pinned to Claude, so it did not fall back to another provider. Claude cannot answer: the account's credit balance is too low.",
    notRun: "I could not run the read_file tool, so I have no results to report.",
  },
  es: {
    billing: "Esta ejecución estaba fijada a Claude, así que no pasó a otro proveedor. Claude no puede responder: el saldo de crédito de la cuenta es demasiado bajo.",
    notRun: "No pude ejecutar la herramienta «read_file», así que no tengo resultados que darte.",
  },
};

describe("how a run the back end stopped with its own sentence ended", () => {
  it.each([
    ["en", BILLING, "billing"],
    ["en", NOT_RUN, "notRun"],
    ["es", BILLING, "billing"],
    ["es", NOT_RUN, "notRun"],
  ] as const)("%s: %s", (language, detail, kind) => {
    for (const node of [<RunSummary runId="r1" result={ended(detail)} />, <TurnFailure text={detail} />]) {
      window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
      const { container, unmount } = render(<LocaleProvider>{node}</LocaleProvider>);
      const text = container.textContent ?? "";
      expect(text).toContain(SAID[language][kind]);
      expect(text).not.toContain("`");
      // The sentence says it all, so no details repeat it (in English words on a Spanish page).
      expect(container.querySelector("details")).toBeNull();
      if (language === "es") expect(text).not.toMatch(/cannot answer|credit balance|could not run|no results/);
      const code = Array.from(container.querySelectorAll("code")).map((c) => c.textContent);
      expect(code).toEqual(language === "en" && kind === "notRun" ? ["read_file"] : []);
      unmount();
    }
  });
});

describe("the count of steps under how a run ended", () => {
  it.each([
    ["en", 0, null],
    ["en", 1, "1 step"],
    ["en", 4, "4 steps"],
    ["es", 0, null],
    ["es", 1, "1 paso"],
    ["es", 4, "4 pasos"],
  ] as const)("%s: %i steps taken reads %s", (language, steps, count) => {
    const text = shown(language, <RunSummary runId="r1" result={{ ...ended(GONE), steps_taken: steps }} />);
    if (count === null) expect(text).not.toMatch(/\b0 (steps|pasos)\b/);
    else expect(text).toContain(count);
  });
});
