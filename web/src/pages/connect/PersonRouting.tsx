import { useState } from "react";
import { Button, ErrorMessage } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useFormatWhen } from "../../lib/format";
import { usePredicateKind } from "../../lib/labels/person-routing";
import { errorText, type Result } from "../../lib/ipc";
import { useLoad } from "../../lib/use-load";
import {
  personRouting,
  type PersonRoutedSyncResult,
  type PersonRoutingReviewItem,
  type PersonRoutingState,
  type PersonRoutingTarget,
} from "../../onboarding/connectors";
import { LoadView } from "../parts";
import { draftsWith, hintChoices } from "./sync-model";
import { syncTexts } from "./sync-texts";

type S = (typeof syncTexts)["en"];

/** A runtime refusal of a put based on a revision that is no longer current. */
function isStale(error: string): boolean {
  return error.includes("runtime returned 409");
}

function ReviewItem({
  item,
  targets,
  onRoute,
  t,
}: {
  item: PersonRoutingReviewItem;
  targets: PersonRoutingTarget[];
  onRoute: (item: PersonRoutingReviewItem, kind: string, value: string, target: string) => Promise<void>;
  t: S;
}) {
  const choices = hintChoices(item);
  const kindName = usePredicateKind();
  const [choice, setChoice] = useState(0);
  const [target, setTarget] = useState(targets[0]?.tenant_id ?? "");
  const [busy, setBusy] = useState(false);
  const picked = choices[choice];
  return (
    <li className="review-item">
      {/* Item texts come from the provider: shown as text, never as markup. */}
      <strong>{item.title}</strong>
      {item.author && <span className="muted"> · {item.author}</span>}
      {picked && targets.length > 0 && (
        <div className="row">
          <select aria-label={t.routeLikeThis} value={choice} onChange={(e) => setChoice(Number(e.target.value))}>
            {choices.map((h, i) => (
              <option key={`${h.kind}:${h.value}`} value={i}>
                {kindName(h.kind)}: {h.value}
              </option>
            ))}
          </select>
          <select aria-label={t.routeTo} value={target} onChange={(e) => setTarget(e.target.value)}>
            {targets.map((g) => (
              <option key={g.tenant_id} value={g.tenant_id}>
                {g.name}
              </option>
            ))}
          </select>
          <Button
            busy={busy}
            onClick={() => {
              setBusy(true);
              void onRoute(item, picked.kind, picked.value, target).finally(() => setBusy(false));
            }}
          >
            {t.routeLikeThis}
          </Button>
        </div>
      )}
    </li>
  );
}

function RoutingBody({
  tenantId,
  source,
  accountId,
  initial,
  targets,
  t,
}: {
  tenantId: string;
  source: string;
  accountId: string;
  initial: PersonRoutingState;
  targets: PersonRoutingTarget[];
  t: S;
}) {
  const c = useTexts(common);
  const [state, setState] = useState(initial);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [routed, setRouted] = useState<PersonRoutedSyncResult | null>(null);
  const [syncing, setSyncing] = useState(false);
  const name = (id: string) => targets.find((g) => g.tenant_id === id)?.name ?? id;
  const kindName = usePredicateKind();

  const settle = async <X,>(ask: () => Promise<Result<X, string>>, ok: (x: X) => void) => {
    setError(null);
    setNotice(null);
    try {
      const answer = await ask();
      if (answer.status === "ok") return ok(answer.data);
      if (!isStale(answer.error)) return setError(answer.error);
      const fresh = await personRouting.get(tenantId, source, accountId);
      if (fresh.status === "ok") setState(fresh.data);
      setNotice(t.staleRules);
    } catch (err) {
      setError(errorText(err));
    }
  };

  const remove = (ruleId: string) =>
    settle(
      () => personRouting.put(tenantId, source, accountId, state.revision, draftsWith(state.rules.filter((r) => r.id !== ruleId))),
      setState,
    );

  const route = (item: PersonRoutingReviewItem, kind: string, value: string, target: string) =>
    settle(
      () => personRouting.resolve(tenantId, source, item.id, { kind, value }, target),
      async () => {
        const fresh = await personRouting.get(tenantId, source, accountId);
        if (fresh.status === "ok") setState(fresh.data);
        setNotice(t.ruleMade);
      },
    );

  const routeNow = async () => {
    setSyncing(true);
    await settle(() => personRouting.routedSync(tenantId, source, accountId), setRouted);
    setSyncing(false);
  };

  return (
    <div className="stack person-routing-body">
      <h5>{t.routingRules}</h5>
      {state.rules.length === 0 ? (
        <p className="muted">{t.noRules}</p>
      ) : (
        <ul className="plain-list">
          {state.rules.map((r) => (
            <li key={r.id} className="row">
              <span>{t.ruleLine(kindName(r.predicate.kind), r.predicate.value, name(r.target_tenant_id))}</span>
              <Button kind="ghost" onClick={() => void remove(r.id)}>
                {t.removeRule}
              </Button>
            </li>
          ))}
        </ul>
      )}
      <h5>{t.reviewQueue}</h5>
      {state.review_queue.length === 0 ? (
        <p className="muted">{t.queueEmpty}</p>
      ) : (
        <ul className="plain-list">
          {state.review_queue.map((item) => (
            <ReviewItem key={item.id} item={item} targets={targets} onRoute={route} t={t} />
          ))}
        </ul>
      )}
      <div className="row">
        <Button busy={syncing} onClick={() => void routeNow()}>
          {t.routedSync}
        </Button>
      </div>
      {routed && (
        <p role="status">{t.routedCounts(routed.status === "completed", routed.items_fetched, routed.chunks_upserted, routed.review_count)}</p>
      )}
      {notice && <p role="status">{notice}</p>}
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
    </div>
  );
}

/** Person routing of one Gmail, Drive or Calendar account, opened on demand. */
export function PersonRouting({ tenantId, source, accountId }: { tenantId: string; source: string; accountId: string }) {
  const t = useTexts(syncTexts);
  const [open, setOpen] = useState(false);
  const load = useLoad(
    async () => {
      const [state, targets] = await Promise.all([personRouting.get(tenantId, source, accountId), personRouting.targets(tenantId, source)]);
      if (state.status === "error") return state;
      if (targets.status === "error") return targets;
      return { status: "ok" as const, data: { state: state.data, targets: targets.data.targets } };
    },
    [tenantId, source, accountId],
    open,
  );
  return (
    <div className="person-routing" data-routing-account={accountId}>
      <Button kind="ghost" onClick={() => setOpen((v) => !v)}>
        {open ? t.hideRouting : t.routing}
      </Button>
      {open && (
        <LoadView load={load}>
          {(d) => <RoutingBody tenantId={tenantId} source={source} accountId={accountId} initial={d.state} targets={d.targets} t={t} />}
        </LoadView>
      )}
    </div>
  );
}

/** The workspace's routing receipts. */
export function RoutingReceipts({ tenantId }: { tenantId: string }) {
  const t = useTexts(syncTexts);
  const when = useFormatWhen();
  const kindName = usePredicateKind();
  const load = useLoad(() => personRouting.receipts(tenantId), [tenantId]);
  return (
    <section className="stack routing-receipts">
      <h3>{t.receipts}</h3>
      <LoadView load={load}>
        {(r) =>
          r.receipts.length === 0 ? (
            <p className="muted">{t.noReceipts}</p>
          ) : (
            <ul className="plain-list">
              {r.receipts.map((x) => (
                <li key={`${x.account_id}/${x.rule_id}`}>{t.receiptLine(x.account_label, kindName(x.predicate_kind), x.predicate_value, x.item_count, x.last_routed_at ? when(x.last_routed_at) : "")}</li>
              ))}
            </ul>
          )
        }
      </LoadView>
    </section>
  );
}
