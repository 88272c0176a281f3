import { RotateCw } from "lucide-react";
import { useTexts } from "../../i18n/locale";
import { useDescribeFailure } from "../../lib/failure";
import { failureTexts } from "../../lib/failure-texts";
import { isCommandNotFound } from "../../lib/ipc";
import { MarkedSentence } from "../MarkedSentence";
import { Button } from "./Button";
import { useServiceUnreachable } from "./ServiceReach";

/**
 * A failed read or action, with a retry. The back end's raw text becomes a sentence with its way
 * forward (kept collapsed for support); a command this build does not carry yet cannot be retried.
 */
export function ErrorMessage({
  text,
  onRetry,
  retryLabel,
  sentence,
}: {
  text: string;
  onRetry?: () => void;
  retryLabel: string;
  /** A page's own sentence for a refusal it knows; the back end's text then goes to the details. */
  sentence?: string | null;
}) {
  const described = useDescribeFailure()(text);
  // The page says it once when the workspace's service is out of reach.
  const saidByPage = useServiceUnreachable(text, onRetry);
  const failure = sentence ? { sentence, details: text.trim() } : described;
  const missing = isCommandNotFound(text);
  if (saidByPage) return null;
  return (
    <div className="error-box" role="alert">
      <p>
        <MarkedSentence text={failure.sentence} />
      </p>
      {failure.details && <FailureDetails text={failure.details} />}
      {onRetry && !missing && (
        <Button kind="secondary" size="sm" icon={<RotateCw size={14} aria-hidden="true" />} onClick={onRetry}>
          {retryLabel}
        </Button>
      )}
    </div>
  );
}

/** The back end's own words, folded away for support under a page's sentence. */
export function FailureDetails({ text }: { text: string }) {
  const f = useTexts(failureTexts);
  return (
    <details className="error-details">
      <summary>{f.details}</summary>
      <code>{text}</code>
    </details>
  );
}
