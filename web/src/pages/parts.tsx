import type { ReactNode } from "react";
import { Card, ErrorMessage, Skeleton } from "../components/ui";
import { common } from "../i18n/common";
import { useTexts } from "../i18n/locale";
import type { Load } from "../lib/use-load";

/** Shows a read's loading, preview and error states; the caller renders the answer. */
export function LoadView<T>({
  load,
  children,
}: {
  load: Load<T> & { retry: () => void };
  children: (data: T) => ReactNode;
}) {
  const c = useTexts(common);
  switch (load.state) {
    case "preview":
      return <p className="muted">{c.availableInDesktopApp}</p>;
    case "loading":
      return <Skeleton lines={3} label={c.loading} />;
    case "error":
      return <ErrorMessage text={load.error} onRetry={load.retry} retryLabel={c.tryAgain} />;
    case "ok":
      return <>{children(load.data)}</>;
  }
}

/** The body of a page whose workspace content is delivered with its desk. */
export function ContentToCome({ text }: { text: string }) {
  return (
    <Card className="card-quiet">
      <p className="muted">{text}</p>
    </Card>
  );
}
