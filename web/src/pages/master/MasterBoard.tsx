import { ListChecks } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { Button, Card, EmptyState, ErrorMessage } from "../../components/ui";
import { commands, type LayoutInstance, type PriorityItem } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import type { Scope } from "../../shell/scope-model";
import { GoalsEditor, PriorityRow } from "../home/Priorities";
import { LoadView } from "../parts";
import { masterTexts } from "./master-texts";

export const DEFAULT_BOARD: LayoutInstance[] = [
  { key: "top-three", widgetId: "top-three", size: "wide" },
  { key: "goals", widgetId: "goals", size: "medium" },
];

interface Ranked {
  items: PriorityItem[];
  unavailable: string[];
}

/** The personal ranking merged with each company scope's master ranking, best score first. */
export async function crossLifeRanking(personal: Scope | null, companies: Scope[]): Promise<Ranked> {
  const unavailable: string[] = [];
  const reads = await Promise.all([
    personal ? commands.personalPrioritiesFetch(personal.id, null, null).then((r) => ({ scope: personal, r })) : null,
    ...companies.map((scope) => commands.masterPrioritiesFetch(scope.id).then((r) => ({ scope, r }))),
  ]);
  const items: PriorityItem[] = [];
  for (const read of reads) {
    if (!read) continue;
    if (read.r.status === "ok") items.push(...read.r.data.priorities);
    else unavailable.push(read.scope.name);
  }
  items.sort((a, b) => b.score - a.score);
  return { items: items.slice(0, 3), unavailable };
}

function TopThree({ personal, companies, refresh, actions }: { personal: Scope | null; companies: Scope[]; refresh: number; actions: ReactNode }) {
  const t = useTexts(masterTexts);
  const key = [personal?.id, ...companies.map((s) => s.id), refresh].join(",");
  const load = useLoad(async () => ({ status: "ok" as const, data: await crossLifeRanking(personal, companies) }), [key]);
  return (
    <Card title={t.topThree} actions={actions}>
      <LoadView load={load}>
        {(ranked) => (
          <div className="stack">
            {ranked.items.length === 0 ? (
              <EmptyState icon={<ListChecks size={20} />}>{t.topThreeEmpty}</EmptyState>
            ) : (
              <ul className="plain-list">
                {ranked.items.map((item) => (
                  <PriorityRow key={`${item.scope}-${item.id}`} item={item} busy={false} />
                ))}
              </ul>
            )}
            {ranked.unavailable.map((name) => (
              <p key={name} className="muted" data-testid="scope-unavailable">
                {t.unavailable(name)}
              </p>
            ))}
          </div>
        )}
      </LoadView>
    </Card>
  );
}

/** The Master board: widgets placed as saved (the default board when none is), saved whole. */
export function MasterBoard({ scopes, refresh = 0 }: { scopes: Scope[]; refresh?: number }) {
  const t = useTexts(masterTexts);
  const c = useTexts(common);
  const personal = scopes.find((s) => s.type === "personal" && s.provisioned) ?? null;
  const companies = scopes.filter((s) => s.type === "company");
  const home = personal ?? companies[0] ?? null;
  const load = useLoad(() => commands.masterLayoutGet(home?.id ?? ""), [home?.id], home !== null);
  const [board, setBoard] = useState<LayoutInstance[] | null>(null);
  // The board as last read or saved: Save is offered only once the board differs from it.
  const [kept, setKept] = useState<LayoutInstance[] | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const loaded = load.state === "ok" ? load.data : undefined;
  // A new read places the board; moves between reads are kept until saved.
  useEffect(() => {
    if (loaded === undefined) return;
    setBoard(loaded ?? DEFAULT_BOARD);
    setKept(loaded ?? DEFAULT_BOARD);
  }, [loaded]);
  if (!home) return <p className="muted">{t.noScopes}</p>;
  const save = async (next: LayoutInstance[]) => {
    setError(null);
    const answer = await commands.masterLayoutPut(home.id, next);
    if (answer.status === "error") setError(answer.error);
    else {
      setKept(next);
      setNotice(t.saved);
    }
  };
  const changed = board !== null && JSON.stringify(board) !== JSON.stringify(kept);
  const edit = (next: LayoutInstance[]) => {
    setNotice(null);
    setBoard(next);
  };
  // A widget with nothing to show here (goals need the personal workspace) is neither placed nor offered.
  const offered = (w: LayoutInstance) => w.widgetId !== "goals" || personal !== null;
  const hidden = DEFAULT_BOARD.filter((w) => offered(w) && !board?.some((b) => b.widgetId === w.widgetId));
  const placed = (board ?? []).filter(offered);
  // Each widget is a card; its move and hide controls sit in the card's own head.
  const card = (w: LayoutInstance, actions: ReactNode) =>
    w.widgetId === "top-three" ? (
      <TopThree personal={personal} companies={companies} refresh={refresh} actions={actions} />
    ) : w.widgetId === "goals" && personal ? (
      <GoalsEditor scopeId={personal.id} actions={actions} />
    ) : (
      // A widget this version does not draw can still be moved or hidden.
      <div className="row">{actions}</div>
    );
  return (
    <LoadView load={load}>
      {() =>
        board && (
          <div className="stack">
            {/* The board's own actions head it, not float between its cards. */}
            {(hidden.length > 0 || changed || notice || error) && (
              <div className="row board-actions">
                {hidden.map((w) => (
                  <Button key={w.key} onClick={() => edit([...board, w])}>
                    {t.show(t.widgetName(w.widgetId))}
                  </Button>
                ))}
                {changed && (
                  <Button kind="primary" onClick={() => void save(board)}>
                    {t.saveBoard}
                  </Button>
                )}
                {notice && <p role="status">{notice}</p>}
              </div>
            )}
            {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
            {placed.map((w, i) => (
              <div key={w.key} data-testid={`widget-${w.widgetId}`} className={`widget widget-${w.size}`}>
                {card(
                  w,
                  <>
                    {i > 0 && (
                      <Button
                        kind="ghost"
                        size="sm"
                        onClick={() => {
                          // Moves act on the saved order, so a widget left out here keeps its place.
                          const at = board.indexOf(w);
                          const before = board.indexOf(placed[i - 1]);
                          const next = [...board];
                          next[before] = w;
                          next[at] = placed[i - 1];
                          edit(next);
                        }}
                      >
                        {t.moveUp}
                      </Button>
                    )}
                    <Button kind="ghost" size="sm" onClick={() => edit(board.filter((b) => b !== w))}>
                      {t.hide}
                    </Button>
                  </>,
                )}
              </div>
            ))}
          </div>
        )
      }
    </LoadView>
  );
}
