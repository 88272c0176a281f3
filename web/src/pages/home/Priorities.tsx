import { Plus } from "lucide-react";
import { useState, type ReactNode } from "react";
import { Button, Card, ErrorMessage, TextField } from "../../components/ui";
import { commands, type PriorityGoal, type PriorityItem } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useFormatNumber } from "../../lib/format";
import { useLoad } from "../../lib/use-load";
import { PersonalLoadView } from "./PersonalElsewhere";
import { homeTexts } from "./home-texts";
import { AddForm } from "./AddForm";

export function PriorityRow({
  item,
  busy,
  onOverride,
}: {
  item: PriorityItem;
  busy: boolean;
  onOverride?: (action: "pin" | "snooze" | "bump" | "clear") => void;
}) {
  const t = useTexts(homeTexts);
  return (
    <li data-testid={`priority-${item.id}`}>
      <strong>{item.text}</strong> {item.pinned && <span className="badge">{t.pinned}</span>}
      <div className="muted">{item.why_line}</div>
      {item.applied.length > 0 && (
        <div className="row">
          {item.applied.map((fragment) => (
            <span key={fragment} className="chip">
              {fragment}
            </span>
          ))}
        </div>
      )}
      {onOverride && (
        <div className="row">
          {(["pin", "snooze", "bump", "clear"] as const).map((action) => (
            <Button key={action} kind="ghost" disabled={busy} onClick={() => onOverride(action)}>
              {t[action]}
            </Button>
          ))}
        </div>
      )}
    </li>
  );
}

/** The member's ranked personal priorities of one scope, with pin, snooze, bump and clear. */
export function PersonalPriorities({ scopeId }: { scopeId: string }) {
  const t = useTexts(homeTexts);
  const number = useFormatNumber();
  const c = useTexts(common);
  const load = useLoad(() => commands.personalPrioritiesFetch(scopeId, null, null), [scopeId]);
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const override = async (item: PriorityItem, action: "pin" | "snooze" | "bump" | "clear") => {
    setBusy(item.id);
    setError(null);
    const answer =
      action === "clear"
        ? await commands.personalPriorityOverrideClear(scopeId, item.id)
        : await commands.personalPriorityOverrideSet(scopeId, item.id, action, null);
    setBusy(null);
    if (answer.status === "error") setError(answer.error);
    else load.retry();
  };
  return (
    <Card title={t.priorities}>
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
      <PersonalLoadView load={load}>
        {(ranking) => (
          <div className="stack">
            {ranking.priorities.length === 0 ? (
              <p className="muted">{t.prioritiesEmpty}</p>
            ) : (
              <ul className="plain-list">
                {ranking.priorities.map((item) => (
                  <PriorityRow
                    key={item.id}
                    item={item}
                    busy={busy === item.id}
                    onOverride={(action) => void override(item, action)}
                  />
                ))}
              </ul>
            )}
            {Object.keys(ranking.learned_weights ?? {}).length > 0 && (
              <p className="muted" data-testid="learned-weights">
                {t.learnedWeights}:{" "}
                {Object.entries(ranking.learned_weights ?? {})
                  .map(([scope, weight]) => `${scope} ×${number(Number(weight), { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`)
                  .join(", ")}
              </p>
            )}
          </div>
        )}
      </PersonalLoadView>
    </Card>
  );
}

function goalIdFor(label: string): string {
  const slug = label
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 100);
  return `${slug || "goal"}-${Date.now().toString(36)}`;
}

/** The member's structured goals: list, add, remove. */
/** `actions`: controls for the card's head, given by a board that places the editor. */
export function GoalsEditor({ scopeId, actions }: { scopeId: string; actions?: ReactNode }) {
  const t = useTexts(homeTexts);
  const load = useLoad(() => commands.personalPriorityGoalsList(scopeId), [scopeId]);
  const [label, setLabel] = useState("");
  const [terms, setTerms] = useState("");
  const [weight, setWeight] = useState("1.5");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const add = async () => {
    setBusy(true);
    setError(null);
    const answer = await commands.personalPriorityGoalSet(
      scopeId,
      goalIdFor(label),
      label,
      terms.split(","),
      null,
      Number(weight),
      true,
    );
    setBusy(false);
    if (answer.status === "error") return setError(answer.error);
    setLabel("");
    setTerms("");
    load.retry();
  };
  const remove = async (goal: PriorityGoal) => {
    const answer = await commands.personalPriorityGoalClear(scopeId, goal.id);
    if (answer.status === "error") setError(answer.error);
    else load.retry();
  };
  return (
    <Card title={t.goals} actions={actions}>
      <PersonalLoadView load={load}>
        {(list) =>
          list.goals.length === 0 ? (
            <p className="muted">{t.goalsEmpty}</p>
          ) : (
            <ul className="plain-list">
              {list.goals.map((goal) => (
                <li key={goal.id} data-testid={`goal-${goal.id}`}>
                  <strong>{goal.label}</strong> <span className="muted">{goal.terms.join(", ")}</span> <span className="muted">{t.goalCounts(goal.weight)}</span>
                  {!goal.active && <span className="badge">{t.inactive}</span>}
                  <Button kind="ghost" onClick={() => void remove(goal)}>
                    {t.removeGoal}
                  </Button>
                </li>
              ))}
            </ul>
          )
        }
      </PersonalLoadView>
      <AddForm error={error} onAdd={add}>
        <TextField id="goal-label" label={t.goalLabel} value={label} onChange={(e) => setLabel(e.target.value)} />
        <TextField id="goal-terms" label={t.goalTerms} value={terms} onChange={(e) => setTerms(e.target.value)} />
        <TextField id="goal-weight" label={t.goalWeight} hint={t.goalWeightHint} type="number" step="0.1" value={weight} onChange={(e) => setWeight(e.target.value)} />
        <Button icon={<Plus size={16} aria-hidden="true" />} kind="primary" type="submit" busy={busy} disabled={!label.trim() || !terms.trim()}>
          {t.addGoal}
        </Button>
      </AddForm>
    </Card>
  );
}
