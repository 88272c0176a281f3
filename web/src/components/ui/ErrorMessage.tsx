import { RotateCw } from "lucide-react";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { isCommandNotFound } from "../../lib/ipc";
import { Button } from "./Button";

/**
 * A failed read or action, with a retry. A command this build does not carry yet is told as a
 * sentence for the member (retrying cannot help), never as the back end's raw text.
 */
export function ErrorMessage({ text, onRetry, retryLabel }: { text: string; onRetry?: () => void; retryLabel: string }) {
  const c = useTexts(common);
  const missing = isCommandNotFound(text);
  return (
    <div className="error-box" role="alert">
      <p>{missing ? c.notInThisVersion : text}</p>
      {onRetry && !missing && (
        <Button kind="secondary" size="sm" icon={<RotateCw size={14} aria-hidden="true" />} onClick={onRetry}>
          {retryLabel}
        </Button>
      )}
    </div>
  );
}
