import { FailureDetails } from "../../components/ui/ErrorMessage";
import { defineTexts, useTexts } from "../../i18n/locale";
import { useDescribeFailure } from "../../lib/failure";

export const usageSyncTexts = defineTexts(
  { failed: "The last batch of usage statistics was not sent. Velmoria tries again on its own; nothing was lost." },
  { failed: "El último lote de estadísticas de uso no se envió. Velmoria vuelve a intentarlo sola; no se perdió nada." },
);

/**
 * Why the last sending of usage statistics failed. The text is always the back end's own, so even
 * when it reads like a sentence it goes to the folded details, under a sentence of ours.
 */
export function UsageSyncFailure({ text }: { text: string }) {
  const t = useTexts(usageSyncTexts);
  const failure = useDescribeFailure()(text);
  const sentence = failure.details === null ? t.failed : failure.sentence;
  return (
    <div className="field-error" data-testid="usage-sync-failure">
      <p>{sentence}</p>
      <FailureDetails text={text.trim()} />
    </div>
  );
}
