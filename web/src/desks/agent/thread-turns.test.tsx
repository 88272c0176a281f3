import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { currentEndDetail, readTurn, UNREADABLE_REPLY_STOP } from "./thread-turns";
import { ThreadView } from "./ThreadView";

// A turn kept by an earlier release whose run ended on an unreadable model reply kept the parser's
// words and the raw reply's head; read back, it says the sentence the back end says today.

const OLD_WITH_HEAD =
  'could not parse a model action: JSON parse error: [json.exception.parse_error.101] parse error at line 1, column 10: syntax error while parsing value; raw head: "```json\\n{\\"final\\": }\\n```"';
const OLD_AFTER_CLIENT_READ = "could not parse a model action: no actionable JSON block found in model output";

describe("a kept turn's ending", () => {
  it.each([
    ["the old parser words with the raw head", OLD_WITH_HEAD, UNREADABLE_REPLY_STOP],
    ["the old parser words without it (after a client read)", OLD_AFTER_CLIENT_READ, UNREADABLE_REPLY_STOP],
    ["today's sentence", UNREADABLE_REPLY_STOP, UNREADABLE_REPLY_STOP],
    ["another ending", "Stopped at your request.", "Stopped at your request."],
    ["the words inside another sentence", "The tool said: could not parse a model action: x", "The tool said: could not parse a model action: x"],
  ])("%s", (_what, kept, read) => {
    expect(currentEndDetail(kept)).toBe(read);
  });

  const stored = {
    runId: "r1",
    task: "Summarise the README.",
    at: "2026-06-01T10:00:00.000Z",
    steps: [
      { type: "routed", model: "sonnet", provider: "anthropic-api" },
      { type: "error", message: OLD_WITH_HEAD },
    ],
    stepsDropped: 0,
    answer: null,
    ended: "model_error",
    detail: OLD_WITH_HEAD,
  };

  it("reads the ending and the error step in today's words", () => {
    const turn = readTurn(stored);
    expect(turn?.detail).toBe(UNREADABLE_REPLY_STOP);
    expect(turn?.steps.at(-1)).toEqual({ type: "error", message: UNREADABLE_REPLY_STOP });
  });

  it.each([
    ["en", UNREADABLE_REPLY_STOP],
    [
      "es",
      "El modelo respondió dos veces de una forma con la que el agente no podía actuar, así que la ejecución se detuvo ahí y no se hizo nada más. Vuelve a intentarlo o elige otro modelo para esta mesa.",
    ],
  ] as const)("%s: the reopened thread shows the sentence and none of the old words", (language, sentence) => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    const { container } = render(
      <LocaleProvider>
        <ThreadView turns={[readTurn(stored)!]} />
      </LocaleProvider>,
    );
    const shown = container.textContent ?? "";
    expect(shown).toContain(sentence);
    for (const raw of ["could not parse", "raw head", "json.exception", "parse_error"]) expect(shown).not.toContain(raw);
  });
});
