import type { ReactNode } from "react";
import { Card, ErrorMessage } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import type { Load } from "../../lib/use-load";
import { LoadView } from "../parts";

/**
 * A settings card over one status read: its intro, the status (an action's newer answer in place of
 * the read's) and the last action's error.
 */
export function StatusCard<T>({
  title,
  intro,
  status,
  retry,
  override,
  error,
  children,
}: {
  title: string;
  intro: string;
  status: Load<T>;
  retry: () => void;
  override: T | null;
  error: string | null;
  children: (status: T) => ReactNode;
}) {
  const c = useTexts(common);
  return (
    <Card title={title}>
      <p className="field-hint">{intro}</p>
      <LoadView load={{ ...status, retry }}>{(data) => children(override ?? data)}</LoadView>
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
    </Card>
  );
}
