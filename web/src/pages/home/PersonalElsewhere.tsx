import { useState, type ReactNode } from "react";
import { Button, Card, ErrorMessage } from "../../components/ui";
import { personalFailure } from "../../desks/personal-errors";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import type { Load } from "../../lib/use-load";
import { LoadView } from "../parts";
import { nudgeTexts } from "./nudge-texts";

/**
 * In a company workspace, where the member's own priorities, goals and to-dos live instead, with
 * the switch there (or its set-up when there is no personal workspace yet).
 */
export function PersonalElsewhere({
  personalName,
  onSwitch,
  onSetUp,
}: {
  personalName: string | null;
  onSwitch: () => Promise<boolean>;
  /** The way into a private workspace not turned on yet: its own Home's activation card. */
  onSetUp: () => Promise<unknown>;
}) {
  const t = useTexts(nudgeTexts);
  const [switching, setSwitching] = useState(false);
  const [failed, setFailed] = useState(false);
  const go = async () => {
    setSwitching(true);
    setFailed(false);
    const switched = await onSwitch().catch(() => false);
    setSwitching(false);
    if (!switched) setFailed(true);
  };
  return (
    <Card title={t.personalElsewhereTitle}>
      <div className="stack" data-testid="personal-elsewhere">
        <p>{personalName ? t.personalElsewhere(personalName) : t.personalElsewhereNone}</p>
        <div className="row">
          {personalName ? (
            <Button kind="primary" busy={switching} onClick={() => void go()}>
              {switching ? t.switching : t.switchTo(personalName)}
            </Button>
          ) : (
            <Button kind="primary" onClick={() => void onSetUp()}>
              {t.setUpPersonal}
            </Button>
          )}
        </div>
        {failed && <p role="alert">{t.switchFailed}</p>}
      </div>
    </Card>
  );
}

/** `LoadView` for the personal plane's reads: a refusal reads as a sentence, never as its code. */
export function PersonalLoadView<T>({ load, children }: { load: Load<T> & { retry: () => void }; children: (data: T) => ReactNode }) {
  const t = useTexts(nudgeTexts);
  const c = useTexts(common);
  if (load.state !== "error") return <LoadView load={load}>{children}</LoadView>;
  const failure = personalFailure(load.error, null);
  return failure.kind === "locked" ? (
    <p className="muted" data-testid="personal-locked">
      {t.lockedPriorities}
    </p>
  ) : (
    <ErrorMessage text={t.unreadablePriorities} onRetry={load.retry} retryLabel={c.tryAgain} />
  );
}
