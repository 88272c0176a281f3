import { useId, useState, type ChangeEvent } from "react";
import { defineTexts, useTexts } from "../../i18n/locale";

export const filePickTexts = defineTexts(
  { choose: "Choose a file", none: "No file chosen" },
  { choose: "Elegir un archivo", none: "Ningún archivo elegido" },
);

/**
 * A labelled file picker in the member's language. The browser's own picker button words itself in
 * the browser's language, so the input is hidden from sight (still focusable, still named by the
 * field's label) and a button-styled label opens it, with the chosen file's name beside it.
 */
export function FilePick({
  id,
  label,
  accept,
  onChange,
  testId,
}: {
  id: string;
  label: string;
  accept?: string;
  onChange: (e: ChangeEvent<HTMLInputElement>) => void;
  testId?: string;
}) {
  const t = useTexts(filePickTexts);
  const labelId = `${id}-label-${useId().replace(/[^A-Za-z0-9_-]/g, "")}`;
  const [picked, setPicked] = useState<string | null>(null);
  return (
    <div className="field file-pick">
      <label id={labelId} htmlFor={id}>
        {label}
      </label>
      <div className="file-pick-row">
        <input
          id={id}
          type="file"
          className="file-pick-input"
          accept={accept}
          aria-labelledby={labelId}
          data-testid={testId}
          onChange={(e) => {
            setPicked(e.target.files?.[0]?.name ?? null);
            onChange(e);
          }}
        />
        <label htmlFor={id} className="btn btn-secondary btn-sm" aria-hidden="true">
          {t.choose}
        </label>
        <span className="file-pick-name">{picked ?? t.none}</span>
      </div>
    </div>
  );
}
