import { Lightbulb } from "lucide-react";
import { useEffect, useState } from "react";
import { Button, Card, EmptyState, ErrorMessage, PageFrame } from "../components/ui";
import { commands, type WishRecordDto } from "../generated/commands";
import { common } from "../i18n/common";
import { useTexts } from "../i18n/locale";
import { useLoad } from "../lib/use-load";
import { useScope } from "../shell/scope";
import { pageTexts } from "./page-texts";
import { LoadView } from "./parts";
import { BuildPanel } from "./wishes/BuildPanel";
import { ShipBuild } from "./wishes/ShipBuild";
import { TriagePanel } from "./wishes/TriagePanel";
import { knownDifficulty, shownWishes } from "./wishes/wish-logic";
import { wishesTexts } from "./wishes/wishes-texts";

/** `?wish=<id>` opens that wish, as the roadmap links it. */
function wishAsked(): string | null {
  return new URLSearchParams(window.location.search).get("wish");
}

/** `?compose=1` opens the composer. */
function composeAsked(): boolean {
  return new URLSearchParams(window.location.search).get("compose") === "1";
}

/**
 * Files a wish in the member's words. Its notice belongs to the filing: it goes once the member moves
 * on (`step`, the wish they opened next, changes) or starts another.
 */
export function Composer({ tenantId, listed, onFiled, step = null }: { tenantId: string; listed: ReadonlySet<string>; onFiled: () => void; step?: string | null }) {
  const t = useTexts(wishesTexts);
  const c = useTexts(common);
  const [open, setOpen] = useState(composeAsked);
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  useEffect(() => setNotice(null), [step]);

  const send = async () => {
    setBusy(true);
    setError(null);
    const answer = await commands.wishSubmit(tenantId, text);
    setBusy(false);
    if (answer.status === "error") return setError(answer.error);
    // The runtime merges a repeated text into the open wish: a listed id means it was joined.
    setNotice(listed.has(answer.data.wish.id) ? t.joined : t.filed);
    setText("");
    onFiled();
  };

  return (
    <div className="stack">
      {notice && (
        <p role="status" data-testid="wish-notice">
          {notice}
        </p>
      )}
      {open ? (
        <form
          className="stack"
          onSubmit={(e) => {
            e.preventDefault();
            void send();
          }}
        >
          <label>
            {t.composeLabel}
            <textarea value={text} onChange={(e) => { setText(e.target.value); setNotice(null); }} data-testid="wish-text" />
          </label>
          {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
          <div className="row">
            <Button type="submit" kind="primary" busy={busy} disabled={!text.trim()}>
              {t.send}
            </Button>
            <Button onClick={() => setOpen(false)}>{t.cancel}</Button>
          </div>
        </form>
      ) : (
        <Button kind="primary" onClick={() => setOpen(true)}>
          {t.compose}
        </Button>
      )}
    </div>
  );
}

export function WishDetail({
  tenantId,
  wishId,
  onClose,
  onChanged = () => {},
}: {
  tenantId: string;
  wishId: string;
  onClose: () => void;
  onChanged?: () => void;
}) {
  const t = useTexts(wishesTexts);
  const load = useLoad(() => commands.wishGet(tenantId, wishId), [tenantId, wishId]);
  // A triage or a recorded build answers the wish as it now stands; shown without reading it again,
  // so the panels keep their state.
  const [fresh, setFresh] = useState<WishRecordDto | null>(null);
  const [ranIn, setRanIn] = useState("");
  const changed = (wish: WishRecordDto) => {
    setFresh(wish);
    onChanged();
  };
  return (
    <Card title={load.state === "ok" ? (fresh?.id === load.data.id ? fresh : load.data).raw_text : t.wishTitle}>
      {load.state === "error" && /runtime returned 404\b/.test(load.error) ? (
        <p data-testid="wish-not-found">{t.notFound}</p>
      ) : (
        <LoadView load={load}>
          {(loaded) => {
            const wish = fresh && fresh.id === loaded.id ? fresh : loaded;
            return (
              <div className="stack">
                <WishBody wish={wish} />
                {/* Offered by the status as read: the panel stays to show its verdict once triaged. */}
                {loaded.status === "submitted" && <TriagePanel tenantId={tenantId} wish={wish} onTriaged={changed} />}
                {wish.lane === "build" && <BuildPanel tenantId={tenantId} wish={wish} onRecorded={changed} onRanIn={setRanIn} />}
                {/* Changes to ship exist once a build has run, here or recorded before. */}
                {wish.lane === "build" && (ranIn !== "" || wish.build_id !== null) && <ShipBuild key={ranIn} wish={wish} folder={ranIn} />}
              </div>
            );
          }}
        </LoadView>
      )}
      <Button onClick={onClose}>{t.close}</Button>
    </Card>
  );
}

function WishBody({ wish }: { wish: WishRecordDto }) {
  const t = useTexts(wishesTexts);
  const plan = wish.published_plan;
  return (
    <div className="stack">
      <span className="muted">
        {t.status(wish.status)}
        {wish.lane ? ` · ${t.lane(wish.lane)}` : ""} · {t.demand(wish.demand_count)}
      </span>
      {plan && (
        <div data-testid="wish-plan">
          <strong>{t.plan}</strong>: {plan.title}
          {knownDifficulty(plan.difficulty) && <span className="muted"> · {knownDifficulty(plan.difficulty)}</span>}
          <p>{plan.public_plan_block}</p>
        </div>
      )}
    </div>
  );
}

export function WishDesk({ tenantId }: { tenantId: string }) {
  const t = useTexts(wishesTexts);
  const [selected, setSelected] = useState<string | null>(wishAsked);
  const load = useLoad(() => commands.wishList(tenantId), [tenantId]);
  const listed = new Set(load.state === "ok" ? load.data.map((w) => w.id) : []);
  return (
    <div className="stack">
      <Composer tenantId={tenantId} listed={listed} onFiled={load.retry} step={selected} />
      {selected && (
        <WishDetail key={selected} tenantId={tenantId} wishId={selected} onClose={() => setSelected(null)} onChanged={load.retry} />
      )}
      <LoadView load={load}>
        {(wishes) => {
          const { shown, leftOut } = shownWishes(wishes);
          return (
            <div className="stack">
              {shown.length === 0 && <EmptyState icon={<Lightbulb size={20} />}>{t.empty}</EmptyState>}
              <ul className="plain-list" data-testid="wish-list">
                {shown.map((w) => (
                  <li key={w.id} data-testid={`wish-${w.id}`}>
                    <button type="button" className="link" onClick={() => setSelected(w.id)}>
                      {w.raw_text}
                    </button>
                    <span className="muted">
                      {" "}
                      {t.status(w.status)} · <span data-testid="wish-demand">{t.demand(w.demand_count)}</span>
                    </span>
                  </li>
                ))}
              </ul>
              {leftOut > 0 && <p className="muted">{t.leftOut(leftOut)}</p>}
            </div>
          );
        }}
      </LoadView>
    </div>
  );
}

export default function WishesPage() {
  const p = useTexts(pageTexts);
  const t = useTexts(wishesTexts);
  const { current } = useScope();
  return (
    <PageFrame title={p.wishes} description={p.wishesDescription}>
      {current && current.type === "company" && current.provisioned ? (
        <WishDesk tenantId={current.id} />
      ) : (
        <p className="muted">{t.chooseWorkspace}</p>
      )}
    </PageFrame>
  );
}
