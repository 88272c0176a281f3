import type { ReactNode } from "react";
import { Card, ErrorMessage, Skeleton } from "../components/ui";
import { useServiceSlow } from "../components/ui/ServiceReach";
import { common } from "../i18n/common";
import { useTexts } from "../i18n/locale";
import type { Load } from "../lib/use-load";
import { pageTexts } from "./page-texts";

/** Shows a read's loading, preview and error states; the caller renders the answer and may word the error. */
export function LoadView<T>({
  load,
  explain,
  sentence,
  children,
}: {
  load: Load<T> & { retry: () => void };
  explain?: (error: string) => string;
  /** The page's own sentence for a refusal it knows, the back end's text kept in the details. */
  sentence?: (error: string) => string | null;
  children: (data: T) => ReactNode;
}) {
  const c = useTexts(common);
  const saidByPage = useServiceSlow(load.state === "loading" && load.slow === true);
  switch (load.state) {
    case "preview":
      return <p className="muted">{c.availableInDesktopApp}</p>;
    case "loading":
      return (
        <>
          <Skeleton lines={3} label={c.loading} />
          {load.slow && !saidByPage && (
            <p className="muted" role="status">
              {c.slowRead}
            </p>
          )}
        </>
      );
    case "error":
      return <ErrorMessage text={load.error} sentence={sentence?.(load.error) ?? explain?.(load.error)} onRetry={load.retry} retryLabel={c.tryAgain} />;
    case "ok":
      return <>{children(load.data)}</>;
  }
}

/**
 * The empty state of a page whose content comes with a later version: what will be here, and that
 * it is not in this version yet (never a loading look).
 */
export function ComingLater({ title, body }: { title: string; body: string }) {
  const p = useTexts(pageTexts);
  return (
    <Card className="card-quiet coming-later" title={title}>
      <p>{body}</p>
      <p className="muted">{p.notInThisVersion}</p>
    </Card>
  );
}
