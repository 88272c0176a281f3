import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { useConfirm, type ConfirmQuestion } from "./Confirm";

const removeAcme: ConfirmQuestion = { title: "Remove Acme?", body: "Its files stay where they are.", action: "Remove" };

/** Asks on a click and shows the answer, or "waiting" while the question is open. */
function Asker({ question = removeAcme }: { question?: ConfirmQuestion }) {
  const confirm = useConfirm();
  const [answer, setAnswer] = useState("none");
  return (
    <>
      <button
        type="button"
        onClick={() => {
          setAnswer("waiting");
          void confirm.ask(question).then((yes) => setAnswer(yes ? "yes" : "no"));
        }}
      >
        Ask
      </button>
      <output aria-label="answer">{answer}</output>
      {confirm.dialog}
    </>
  );
}

function renderAsker(question?: ConfirmQuestion) {
  return render(
    <LocaleProvider>
      <Asker question={question} />
    </LocaleProvider>,
  );
}

async function open() {
  const opener = screen.getByRole("button", { name: "Ask" });
  opener.focus();
  await act(async () => fireEvent.click(opener));
  return screen.findByRole("alertdialog", { name: "Remove Acme?" });
}

const answer = () => screen.getByLabelText("answer").textContent;

describe("useConfirm", () => {
  const ways: { how: string; answerWith: (dialog: HTMLElement) => void; expected: string }[] = [
    { how: "the action button", answerWith: () => fireEvent.click(screen.getByRole("button", { name: "Remove" })), expected: "yes" },
    { how: "Cancel", answerWith: () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })), expected: "no" },
    { how: "Escape", answerWith: (dialog) => fireEvent.keyDown(document.activeElement ?? dialog, { key: "Escape" }), expected: "no" },
  ];

  it.each(ways)("answers through $how, closes and gives focus back", async ({ answerWith, expected }) => {
    renderAsker();
    const dialog = await open();
    expect(answer()).toBe("waiting");
    await act(async () => answerWith(dialog));
    await waitFor(() => expect(answer()).toBe(expected));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("button", { name: "Ask" })));
  });

  it("asks with the question, its consequence, and focus on the safe answer", async () => {
    renderAsker();
    const dialog = await open();
    expect(dialog.textContent).toContain("Its files stay where they are.");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: "Remove" }).className).toContain("btn-danger");
    expect(screen.getByRole("button", { name: "Cancel" }).className).toContain("btn-quiet");
  });

  it("draws a reversible action in the primary kind", async () => {
    renderAsker({ ...removeAcme, kind: "primary" });
    await open();
    expect(screen.getByRole("button", { name: "Remove" }).className).toContain("btn-primary");
  });

  it("declines a question whose asker goes away", async () => {
    let settled: boolean | null = null;
    function Lone() {
      const confirm = useConfirm();
      return (
        <>
          <button type="button" onClick={() => void confirm.ask(removeAcme).then((yes) => (settled = yes))}>
            Ask
          </button>
          {confirm.dialog}
        </>
      );
    }
    const { unmount } = render(
      <LocaleProvider>
        <Lone />
      </LocaleProvider>,
    );
    await open();
    unmount();
    await waitFor(() => expect(settled).toBe(false));
  });

  it("says Cancel in the member's language", async () => {
    writeStored(StorageKeys.localePreference, "es");
    renderAsker({ title: "Remove Acme?", action: "Quitar" });
    await open();
    expect(screen.getByRole("button", { name: "Cancelar" })).toBeTruthy();
  });
});
