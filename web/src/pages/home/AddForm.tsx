import type { ReactNode } from "react";
import { ErrorMessage } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";

/** A home card's add form: the last refusal above it, and submitting runs the add instead of reloading the page. */
export function AddForm({ error, onAdd, children }: { error: string | null; onAdd: () => Promise<void>; children: ReactNode }) {
  const c = useTexts(common);
  return (
    <>
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
      <form
        className="stack"
        onSubmit={(e) => {
          e.preventDefault();
          void onAdd();
        }}
      >
        {children}
      </form>
    </>
  );
}
