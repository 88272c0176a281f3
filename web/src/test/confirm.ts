import { act, fireEvent, screen, within } from "@testing-library/react";
import { flush } from "./fake-bridge";

/**
 * Answers the open confirmation with one of its buttons (the action's name, or "Cancel") and lets
 * what follows settle. Answers the question that was asked (the dialog's title), for the test to check.
 */
export async function answerConfirm(button: string | RegExp, ticks = 20): Promise<string> {
  const dialog = await screen.findByRole("alertdialog");
  const question = document.getElementById(dialog.getAttribute("aria-labelledby") ?? "")?.textContent ?? "";
  await act(async () => {
    fireEvent.click(within(dialog).getByRole("button", { name: button }));
    await flush(ticks);
  });
  return question;
}
