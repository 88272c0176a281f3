import { ShieldCheck } from "lucide-react";
import { useState } from "react";
import { Button, EmptyState, ErrorMessage, ListRow } from "../../components/ui";
import { commands, type HomeApproval } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { homeTexts } from "./home-texts";

// The approvals of a workspace's command centre, to confirm or dismiss: on Home, and beside the
// KPI cards' preview in Settings.

/** The kind to file an approval as: the runtime's own classification, else the coarse kind's match. */
export function destinationOf(a: HomeApproval): HomeApproval["actionable_kind"] {
  if (a.actionable_kind) return a.actionable_kind;
  if (a.object_kind === "task") return "todo";
  if (a.object_kind === "decision") return "decision";
  return null;
}

export function ApprovalList({
  tenantId,
  items,
  onChanged,
}: {
  tenantId: string;
  items: HomeApproval[];
  onChanged: () => void;
}) {
  const t = useTexts(homeTexts);
  const c = useTexts(common);
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  if (items.length === 0) return <EmptyState icon={<ShieldCheck size={20} />}>{t.approvalsEmpty}</EmptyState>;
  const act = async (a: HomeApproval, action: "confirm" | "dismiss") => {
    setBusy(a.id);
    setError(null);
    const answer =
      action === "confirm"
        ? await commands.homeConfirmApproval(tenantId, a.capture_id, a.item_id, destinationOf(a))
        : await commands.homeDismissApproval(tenantId, a.capture_id, a.item_id);
    setBusy(null);
    if (answer.status === "error") setError(answer.error);
    else onChanged();
  };
  return (
    <div className="stack">
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
      <ul className="list approval-list">
        {items.map((a) => (
          <ListRow
            key={a.id}
            data-testid={`approval-${a.id}`}
            lead={<ShieldCheck size={18} aria-hidden="true" />}
            leadTone="warning"
            title={a.title}
            detail={a.consequence}
            trail={
              <>
                {a.allowed_actions.includes("confirm") && (
                  <Button kind="primary" size="sm" busy={busy === a.id} onClick={() => void act(a, "confirm")}>
                    {destinationOf(a) ? t.fileAs(destinationOf(a) as string) : t.confirm}
                  </Button>
                )}
                {a.allowed_actions.includes("dismiss") && (
                  <Button size="sm" disabled={busy === a.id} onClick={() => void act(a, "dismiss")}>
                    {t.dismiss}
                  </Button>
                )}
              </>
            }
          />
        ))}
      </ul>
    </div>
  );
}
