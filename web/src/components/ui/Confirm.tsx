import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { Button } from "./Button";
import { Dialog } from "./Dialog";

export interface ConfirmQuestion {
  /** The question itself, e.g. "Remove Acme?". */
  title: string;
  /** What answering yes does, when the title alone does not say it. */
  body?: string;
  /** The action button's name, for what it does: "Remove", "Disconnect", "Delete". */
  action: string;
  /** Destructive actions (the default) draw the action button in the danger kind. */
  kind?: "danger" | "primary";
}

interface Pending {
  question: ConfirmQuestion;
  answer: (yes: boolean) => void;
}

/**
 * A yes/no question in the product's own dialog. `ask` answers a promise: true when the member
 * takes the action, false on Cancel, Escape, a click outside, or when the asking component goes
 * away. Render `dialog` anywhere in the component; it portals to the top of the page.
 */
export function useConfirm(): { ask: (question: ConfirmQuestion) => Promise<boolean>; dialog: ReactNode } {
  const texts = useTexts(common);
  const [pending, setPending] = useState<Pending | null>(null);
  // The question stays drawn while the dialog closes, so its text does not blank out first.
  const [shown, setShown] = useState<ConfirmQuestion | null>(null);
  const pendingRef = useRef<Pending | null>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);

  const settle = useCallback((yes: boolean) => {
    const current = pendingRef.current;
    pendingRef.current = null;
    setPending(null);
    current?.answer(yes);
  }, []);

  const ask = useCallback((question: ConfirmQuestion) => {
    // A second question replaces an unanswered first one, which counts as declined.
    pendingRef.current?.answer(false);
    return new Promise<boolean>((resolve) => {
      const next = { question, answer: resolve };
      pendingRef.current = next;
      setPending(next);
      setShown(question);
    });
  }, []);

  useEffect(() => () => pendingRef.current?.answer(false), []);

  const question = pending?.question ?? shown;
  const dialog = question ? (
    <Dialog
      open={pending !== null}
      onOpenChange={(open) => {
        if (!open) settle(false);
      }}
      role="alertdialog"
      title={question.title}
      description={question.body}
      onOpenAutoFocus={(event) => {
        // The safe answer has focus, so Enter on an unread question does not destroy anything.
        event.preventDefault();
        cancelRef.current?.focus();
      }}
      actions={
        <>
          <Button ref={cancelRef} kind="quiet" onClick={() => settle(false)}>
            {texts.cancel}
          </Button>
          <Button kind={question.kind ?? "danger"} onClick={() => settle(true)}>
            {question.action}
          </Button>
        </>
      }
    />
  ) : null;
  return { ask, dialog };
}
