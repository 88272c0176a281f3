import { Plus } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Button, ErrorMessage, TextField, useConfirm } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { errorText } from "../../lib/ipc";
import { CONNECT_GIVE_UP_MS, CONNECT_POLL_MS, type ConnectDeps } from "../../onboarding/connect-card";
import { connectors, GOOGLE_SOURCES, type DocumentSourceDisconnectResult } from "../../onboarding/connectors";
import { accountSources, checkAccountLabel, googleProducts, type Card as ConnectCard } from "./connect-model";
import { type Begin, beginIn, BeginView, unavailableSentence } from "./ConnectorBegin";
import { GithubCredential, OAuthStatusLine, TokenForm } from "./ConnectorCredentials";
import type { T } from "./ConnectorReadView";
import { Receipt } from "./DisconnectReceipt";
import { SourceAccounts } from "./SourceAccounts";

/** The accounts of these sources right now, as "source/id"; a source that cannot be read adds none. */
async function accountIds(tenantId: string, sources: string[]): Promise<Set<string>> {
  const ids = new Set<string>();
  for (const source of sources) {
    const answer = await connectors.accountsList(tenantId, source).catch(() => null);
    if (answer?.status === "ok") for (const a of answer.data.accounts) ids.add(`${source}/${a.account_id}`);
  }
  return ids;
}

export function ConnectorCard({
  tenantId,
  card,
  tick,
  handbacks,
  onChanged,
  deps,
  t,
}: {
  tenantId: string;
  card: ConnectCard;
  tick: number;
  handbacks: number;
  onChanged: () => void;
  deps: ConnectDeps;
  t: T;
}) {
  const [begin, setBegin] = useState<Begin>({ step: "idle" });
  // Each begun connection's wait; a newer one, a hand-back or leaving the screen ends it.
  const watch = useRef(0);
  useEffect(() => () => void (watch.current += 1), []);
  useEffect(() => {
    if (handbacks === 0) return;
    watch.current += 1;
    setBegin({ step: "idle" });
  }, [handbacks]);
  const [ticked, setTicked] = useState<Set<string>>(() => new Set());
  const [another, setAnother] = useState("");
  const [labelError, setLabelError] = useState<string | null>(null);
  const [showToken, setShowToken] = useState(false);
  const [sourceReceipt, setSourceReceipt] = useState<DocumentSourceDisconnectResult | null>(null);
  const [sourceError, setSourceError] = useState<string | null>(null);
  const [disconnecting, setDisconnecting] = useState(false);
  const confirm = useConfirm();
  // What the status reads found; null while unknown, and then the runtime decides.
  const [oauthOn, setOauthOn] = useState<boolean | null>(null);
  const [tokenOn, setTokenOn] = useState<boolean | null>(null);
  const c = useTexts(common);

  /**
   * Begins a connection and, for sources whose sign-in comes back without a hand-back of its own,
   * waits for a new account to appear (GitHub reports through its hand-back event instead).
   */
  const run = async (ask: () => ReturnType<typeof connectors.oauthBegin>, sources: string[]) => {
    const mine = ++watch.current;
    const live = () => watch.current === mine;
    setBegin({ step: "starting" });
    const before = await accountIds(tenantId, sources);
    const begun = await beginIn(ask, t);
    if (!live()) return;
    setBegin(begun);
    if (begun.step !== "in-browser" || sources.length === 0) return;
    const started = deps.now();
    while (deps.now() - started <= CONNECT_GIVE_UP_MS) {
      await deps.wait(CONNECT_POLL_MS);
      if (!live()) return;
      const now = await accountIds(tenantId, sources);
      if (!live()) return;
      if ([...now].some((id) => !before.has(id))) {
        setBegin({ step: "connected" });
        onChanged();
        return;
      }
    }
    setBegin({ step: "failed", text: t.signInTimedOut });
  };
  const products = googleProducts(ticked);

  const addAnother = async (e: FormEvent) => {
    e.preventDefault();
    const checked = checkAccountLabel(another);
    if (!checked.ok) {
      setLabelError(checked.problem === "blank" ? t.labelRequired : t.labelInvalid);
      return;
    }
    setLabelError(null);
    if (card.kind === "google") await run(() => connectors.googleOauthBegin(tenantId, products, checked.label), products);
    else await run(() => connectors.oauthAccountBegin(tenantId, card.source, checked.label), [card.source]);
  };

  const disconnectSource = async () => {
    if (!(await confirm.ask({ title: t.disconnectSourceConfirm(card.name), action: t.disconnect }))) return;
    setDisconnecting(true);
    setSourceError(null);
    try {
      const answer = await connectors.documentSourceDisconnect(tenantId, card.source);
      if (answer.status === "error") setSourceError(answer.error);
      else {
        setSourceReceipt(answer.data);
        onChanged();
      }
    } catch (err) {
      setSourceError(errorText(err));
    } finally {
      setDisconnecting(false);
    }
  };

  const starting = begin.step === "starting";
  // No sign-in app for the provider: nothing to open, so no button offers one.
  const unavailable = card.configured === false || begin.step === "unavailable";
  return (
    <li className="connector-card" data-source={card.source}>
      <h3>{card.name}</h3>
      {card.configured === false && begin.step !== "unavailable" && <p className="muted connector-unavailable">{unavailableSentence(card, t)}</p>}
      {card.kind !== "google" && <OAuthStatusLine tenantId={tenantId} source={card.source} tick={tick} onConnected={setOauthOn} t={t} />}

      {card.kind === "google" && !unavailable && (
        <fieldset className="google-products">
          <legend>{t.googleProducts}</legend>
          {GOOGLE_SOURCES.map((p) => (
            <label key={p} className="check">
              <input
                type="checkbox"
                checked={ticked.has(p)}
                onChange={(e) => {
                  const next = new Set(ticked);
                  if (e.target.checked) next.add(p);
                  else next.delete(p);
                  setTicked(next);
                }}
              />{" "}
              {t.product(p)}
            </label>
          ))}
        </fieldset>
      )}

      <div className="row">
        {card.kind === "google" && !unavailable && (
          <Button kind="primary" busy={starting} disabled={products.length === 0} onClick={() => void run(() => connectors.googleOauthBegin(tenantId, products), products)}>
            {t.connectGoogle}
          </Button>
        )}
        {card.kind === "github" && !unavailable && (
          <>
            <Button kind="primary" busy={starting} onClick={() => void run(() => connectors.oauthBegin(tenantId, "github", null), [])}>
              {t.githubForWorkspace}
            </Button>
            <Button busy={starting} onClick={() => void run(() => connectors.oauthBegin(tenantId, "github", true), [])}>
              {t.githubForMe}
            </Button>
          </>
        )}
        {(card.kind === "oauth" || card.kind === "hubspot") && !unavailable && (
          <Button kind="primary" busy={starting} onClick={() => void run(() => connectors.oauthBegin(tenantId, card.source), [card.source])}>
            {t.connectWith(card.name)}
          </Button>
        )}
        {(card.kind === "github" || card.kind === "hubspot") && <Button onClick={() => setShowToken((v) => !v)}>{t.byToken}</Button>}
      </div>
      <BeginView begin={begin} card={card} t={t} />
      {showToken && (card.kind === "github" || card.kind === "hubspot") && <TokenForm tenantId={tenantId} kind={card.kind} onStored={onChanged} t={t} />}
      {card.kind === "github" && <GithubCredential tenantId={tenantId} tick={tick} onConnected={setTokenOn} t={t} />}

      {accountSources(card).map((source) => (
        <SourceAccounts key={source} tenantId={tenantId} source={source} title={card.kind === "google" ? t.product(source) : null} tick={tick} deps={deps} t={t} />
      ))}

      {card.kind !== "github" && !unavailable && (
        <form className="row add-another" onSubmit={(e) => void addAnother(e)}>
          <TextField id={`another-${card.source}`} label={t.anotherAccountLabel} error={labelError ?? undefined} value={another} onChange={(e) => setAnother(e.target.value)} />
          <Button icon={<Plus size={16} aria-hidden="true" />} type="submit" busy={starting} disabled={card.kind === "google" && products.length === 0}>
            {t.addAnother}
          </Button>
        </form>
      )}

      {card.documentSource && (
        <div className="stack">
          {/* Offered unless every read says the source is not connected. */}
          {(oauthOn !== false || (card.kind === "github" && tokenOn !== false)) && (
            <Button kind="danger" busy={disconnecting} onClick={() => void disconnectSource()}>
              {t.disconnectSource(card.name)}
            </Button>
          )}
          {sourceReceipt && <Receipt receipt={sourceReceipt} t={t} />}
          {sourceError && <ErrorMessage text={sourceError} retryLabel={c.tryAgain} />}
        </div>
      )}
      {confirm.dialog}
    </li>
  );
}
