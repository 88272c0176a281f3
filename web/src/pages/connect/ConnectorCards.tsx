import { Plus, Unplug } from "lucide-react";
import type { FollowDeps } from "./sync-model";
import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { Banner, Button, Card, ErrorMessage, TextField, useConfirm } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { errorText, isCommandNotFound } from "../../lib/ipc";
import { whileBusy } from "../../lib/settled";
import { BackendEvents, useBackendEvent } from "../../lib/events";
import { useLoad, type Load } from "../../lib/use-load";
import { openInBrowser } from "../../onboarding/browser";
import { CONNECT_GIVE_UP_MS, CONNECT_POLL_MS, type ConnectDeps } from "../../onboarding/connect-card";
import {
  connectors,
  GOOGLE_SOURCES,
  type ConnectorAccountDisconnectResult,
  type ConnectorAccountStatus,
  type ConnectorOAuthAuthorize,
  type DocumentSourceDisconnectResult,
} from "../../onboarding/connectors";
import { LoadView } from "../parts";
import { useServiceUnreachable } from "../../components/ui/ServiceReach";
import {
  accountSources,
  accountState,
  checkAccountLabel,
  connectCards,
  googleProducts,
  readHandback,
  type Card as ConnectCard,
  type HandbackNotice,
} from "./connect-model";
import { connectorTexts } from "./connector-texts";
import { PersonRouting, RoutingReceipts } from "./PersonRouting";
import { SourceSync } from "./SourceSync";
import { ROUTING_SOURCES } from "./sync-model";
import { useControlTenant } from "./workspaces";

type T = (typeof connectorTexts)["en"];

/** Where a begun connection stands on this card. */
type Begin =
  | { step: "idle" }
  | { step: "starting" }
  | { step: "in-browser"; url: string }
  | { step: "unavailable" }
  | { step: "connected" }
  | { step: "failed"; text: string };

/** Asks for the link, opens it in the browser, and tells the card where it stands. */
async function beginIn(ask: () => Promise<{ status: "ok"; data: ConnectorOAuthAuthorize } | { status: "error"; error: string }>, t: T): Promise<Begin> {
  let answer;
  try {
    answer = await ask();
  } catch (e) {
    return { step: "failed", text: errorText(e) };
  }
  if (answer.status === "error") return { step: "failed", text: answer.error };
  if (!answer.data.configured || !answer.data.authorize_url) return { step: "unavailable" };
  if (!(await openInBrowser(answer.data.authorize_url))) return { step: "failed", text: t.browserDidNotOpen };
  return { step: "in-browser", url: answer.data.authorize_url };
}

/** Why a card cannot sign in here, and the way that is left: a token where the source takes one. */
function unavailableSentence(card: ConnectCard, t: T): string {
  return card.kind === "github" || card.kind === "hubspot" ? t.unavailableToken(card.name) : t.unavailableOAuth(card.name);
}

function BeginView({ begin, card, t }: { begin: Begin; card: ConnectCard; t: T }) {
  const c = useTexts(common);
  switch (begin.step) {
    case "in-browser":
      return (
        <p className="muted" role="status">
          {t.finishInBrowser}{" "}
          <a
            href={begin.url}
            onClick={(e) => {
              e.preventDefault();
              void openInBrowser(begin.url);
            }}
          >
            {t.reopenLink}
          </a>
        </p>
      );
    case "unavailable":
      return (
        <p className="muted connector-unavailable" role="status">
          {unavailableSentence(card, t)}
        </p>
      );
    case "connected":
      return <p role="status">{t.accountConnected}</p>;
    case "failed":
      return <ErrorMessage text={begin.text} retryLabel={c.tryAgain} />;
    default:
      return null;
  }
}

/**
 * A card's own reads (status, accounts): a failure is one quiet line with a retry, so a runtime that
 * cannot answer yet does not fill every card with error boxes; the runtime's text stays in the tooltip.
 */
function ReadView<D>({ load, t, children }: { load: Load<D> & { retry: () => void }; t: T; children: (data: D) => ReactNode }) {
  const saidByPage = useServiceUnreachable(load.state === "error" ? load.error : null, load.retry);
  if (load.state === "error") {
    if (isCommandNotFound(load.error) || saidByPage) return null;
    return (
      <p className="muted read-failed" title={load.error}>
        {t.couldNotRead}{" "}
        <Button kind="ghost" onClick={load.retry}>
          {t.readAgain}
        </Button>
      </p>
    );
  }
  return <LoadView load={load}>{children}</LoadView>;
}

function handbackSentence(n: HandbackNotice, t: T): string {
  if (n.ok) return n.provider === "google" ? t.googleConnected : n.workspaceConnection ? t.githubWorkspaceConnected : t.githubLinkedForYou;
  const who = n.provider === "google" ? "Google" : "GitHub";
  if (n.reason === "started_by_someone_else") return t.handbackSomeoneElse(who);
  if (n.reason === "expired") return t.handbackExpired(who);
  return t.handbackFailed(who);
}

function Receipt({ receipt, t }: { receipt: ConnectorAccountDisconnectResult | DocumentSourceDisconnectResult; t: T }) {
  const yes = (b: boolean) => (b ? t.yes : t.no);
  return (
    <div className="receipt" role="status">
      <p>{t.receiptTitle(receipt.source)}</p>
      <ul className="list">
        <li>{t.receiptChunks(String(receipt.chunks_deleted))}</li>
        <li>
          {t.receiptToken}: {yes(receipt.token_deleted)}
        </li>
        <li>
          {t.receiptSyncState}: {yes(receipt.sync_state_deleted)}
        </li>
        <li>
          {t.receiptConfig}: {yes(receipt.config_deleted)}
        </li>
        <li>
          {t.receiptRevoke}: {receipt.provider_revoke_status}
        </li>
        {"promoted_account_id" in receipt && receipt.promoted_account_id && <li>{t.receiptPromoted}</li>}
      </ul>
    </div>
  );
}

function AccountRow({ tenantId, source, account, onChanged, t }: { tenantId: string; source: string; account: ConnectorAccountStatus; onChanged: (receipt?: ConnectorAccountDisconnectResult) => void; t: T }) {
  const [renaming, setRenaming] = useState(false);
  const [label, setLabel] = useState(account.label);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const c = useTexts(common);
  const confirm = useConfirm();

  const rename = async (e: FormEvent) => {
    e.preventDefault();
    const checked = checkAccountLabel(label);
    if (!checked.ok) {
      setError(checked.problem === "blank" ? t.labelRequired : t.labelInvalid);
      return;
    }
    setError(null);
    await whileBusy(setBusy, setError, async () => {
      const answer = await connectors.accountRename(tenantId, source, account.account_id, checked.label);
      if (answer.status === "error") setError(answer.error);
      else {
        setRenaming(false);
        onChanged();
      }
    });
  };

  const disconnect = async () => {
    if (!(await confirm.ask({ title: t.disconnectAccountConfirm(account.label), action: t.disconnect }))) return;
    setError(null);
    await whileBusy(setBusy, setError, async () => {
      const answer = await connectors.accountDisconnect(tenantId, source, account.account_id);
      if (answer.status === "error") setError(answer.error);
      else onChanged(answer.data);
    });
  };

  const id = `account-label-${source}-${account.account_id}`;
  return (
    <li className="list-row connector-account">
      <div>
        <strong>{account.label}</strong>
        {account.is_primary && <span className="badge">{t.primary}</span>}
        <span className="muted"> {account.account_email ?? t.emailUnknown}</span>
        <span className="muted"> · {accountState(account) === "expired" ? t.expired : t.connected}</span>
      </div>
      {renaming ? (
        <form className="row" onSubmit={(e) => void rename(e)}>
          <TextField id={id} label={t.accountLabel} value={label} onChange={(e) => setLabel(e.target.value)} />
          <Button type="submit" kind="primary" busy={busy}>
            {t.saveLabel}
          </Button>
          <Button onClick={() => setRenaming(false)}>{c.cancel}</Button>
        </form>
      ) : (
        <div className="row">
          <Button onClick={() => setRenaming(true)} aria-label={t.renameAccount(account.label)}>
            {t.rename}
          </Button>
          <Button icon={<Unplug size={16} aria-hidden="true" />} kind="danger" busy={busy} onClick={() => void disconnect()} aria-label={t.disconnectAccount(account.label)}>
            {t.disconnect}
          </Button>
        </div>
      )}
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
      {ROUTING_SOURCES.includes(source) && <PersonRouting tenantId={tenantId} source={source} accountId={account.account_id} />}
      {confirm.dialog}
    </li>
  );
}

/** Every connected account of one source, with rename and disconnect. */
function SourceAccounts({ tenantId, source, title, tick, deps, t }: { tenantId: string; source: string; title: string | null; tick: number; deps?: FollowDeps; t: T }) {
  const [changes, setChanges] = useState(0);
  const [receipt, setReceipt] = useState<ConnectorAccountDisconnectResult | null>(null);
  const load = useLoad(() => connectors.accountsList(tenantId, source), [tenantId, source, tick, changes]);
  return (
    <div className="connector-accounts" data-source={source}>
      {title && <h4>{title}</h4>}
      {receipt && <Receipt receipt={receipt} t={t} />}
      <ReadView load={load} t={t}>
        {(list) =>
          list.accounts.length === 0 ? (
            <p className="muted">{t.noAccounts}</p>
          ) : (
            <>
            <ul className="list">
              {list.accounts.map((a) => (
                <AccountRow
                  key={a.account_id}
                  tenantId={tenantId}
                  source={source}
                  account={a}
                  t={t}
                  onChanged={(r) => {
                    setReceipt(r ?? null);
                    setChanges((n) => n + 1);
                  }}
                />
              ))}
            </ul>
            {/* Only a source with an account has anything to sync. */}
            <SourceSync tenantId={tenantId} source={source} title={null} deps={deps} />
            </>
          )
        }
      </ReadView>
    </div>
  );
}

/** A token pasted instead of an OAuth link (GitHub fine-grained, HubSpot private app); emptied once stored. */
function TokenForm({ tenantId, kind, onStored, t }: { tenantId: string; kind: "github" | "hubspot"; onStored: () => void; t: T }) {
  const [token, setToken] = useState("");
  const [label, setLabel] = useState("");
  const [newAccount, setNewAccount] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [stored, setStored] = useState<string | null>(null);
  const c = useTexts(common);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setError(null);
    setStored(null);
    const accountLabel = label.trim() === "" ? null : label;
    await whileBusy(setBusy, setError, async () => {
      const answer =
        kind === "github"
          ? await connectors.githubCredentialSet(tenantId, token, accountLabel, newAccount)
          : await connectors.hubspotCredentialSet(tenantId, token, accountLabel, newAccount);
      if (answer.status === "error") setError(answer.error);
      else {
        setToken("");
        setStored(answer.data.token_suffix ? t.tokenStoredSuffix(answer.data.token_suffix) : t.tokenStored);
        onStored();
      }
    });
  };

  return (
    <form className="stack token-form" onSubmit={(e) => void submit(e)}>
      <TextField
        id={`${kind}-token`}
        type="password"
        autoComplete="off"
        label={kind === "github" ? t.githubToken : t.hubspotToken}
        hint={kind === "github" ? t.githubTokenHint : t.hubspotTokenHint}
        value={token}
        onChange={(e) => setToken(e.target.value)}
      />
      <TextField id={`${kind}-token-label`} label={t.accountLabelOptional} value={label} onChange={(e) => setLabel(e.target.value)} />
      <label className="check">
        <input type="checkbox" checked={newAccount} onChange={(e) => setNewAccount(e.target.checked)} /> {t.asAnotherAccount}
      </label>
      <Button type="submit" kind="primary" busy={busy} disabled={token.length === 0}>
        {t.storeToken}
      </Button>
      {stored && <p role="status">{stored}</p>}
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
    </form>
  );
}

/** Tells the card whether a read found the source connected; a read that failed tells nothing. */
function useReport(load: Load<{ connected: boolean }>, report: (connected: boolean | null) => void) {
  const connected = load.state === "ok" ? load.data.connected : null;
  useEffect(() => report(connected), [connected, report]);
}

function GithubCredential({ tenantId, tick, onConnected, t }: { tenantId: string; tick: number; onConnected: (on: boolean | null) => void; t: T }) {
  const load = useLoad(() => connectors.githubCredentialStatus(tenantId), [tenantId, tick]);
  useReport(load, onConnected);
  return (
    <ReadView load={load} t={t}>
      {(s) => (
        <p className="muted github-credential">
          {s.connected ? t.githubTokenConnected(s.github_login ?? t.emailUnknown, s.token_suffix ?? "") : t.githubNoToken}
          {s.viewer_github_login ? ` ${t.githubYourLogin(s.viewer_github_login)}` : ""}
        </p>
      )}
    </ReadView>
  );
}

function OAuthStatusLine({ tenantId, source, tick, onConnected, t }: { tenantId: string; source: string; tick: number; onConnected: (on: boolean | null) => void; t: T }) {
  const load = useLoad(() => connectors.oauthStatus(tenantId, source), [tenantId, source, tick]);
  useReport(load, onConnected);
  return (
    <ReadView load={load} t={t}>
      {(s) => (
        <p className="muted oauth-status">
          {!s.connected ? t.notConnected : s.expired ? t.connectionExpired : t.connectedAs(s.account_email ?? t.emailUnknown)}
          {s.hub_domain ? ` · ${s.hub_domain}` : ""}
        </p>
      )}
    </ReadView>
  );
}

/** The accounts of these sources right now, as "source/id"; a source that cannot be read adds none. */
async function accountIds(tenantId: string, sources: string[]): Promise<Set<string>> {
  const ids = new Set<string>();
  for (const source of sources) {
    const answer = await connectors.accountsList(tenantId, source).catch(() => null);
    if (answer?.status === "ok") for (const a of answer.data.accounts) ids.add(`${source}/${a.account_id}`);
  }
  return ids;
}

const realDeps: ConnectDeps = { now: () => Date.now(), wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)) };

function ConnectorCard({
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

export function ConnectorsBody({ tenantId, deps = realDeps }: { tenantId: string; deps?: ConnectDeps }) {
  const t = useTexts(connectorTexts);
  const c = useTexts(common);
  const [tick, setTick] = useState(0);
  const [notices, setNotices] = useState<HandbackNotice[]>([]);
  const [handbacks, setHandbacks] = useState({ google: 0, github: 0 });
  const readiness = useLoad(() => connectors.oauthConfigured(), []);

  const onHandback = (provider: "google" | "github") => (payload: unknown) => {
    const notice = readHandback(provider, payload, tenantId);
    if (!notice) return;
    setNotices((list) => [...list.filter((n) => n.provider !== provider), notice]);
    setHandbacks((seen) => ({ ...seen, [provider]: seen[provider] + 1 }));
    if (notice.ok) setTick((n) => n + 1);
  };
  useBackendEvent(BackendEvents.googleClaim, onHandback("google"));
  useBackendEvent(BackendEvents.githubSignIn, onHandback("github"));

  if (readiness.state === "preview" || readiness.state === "loading") return <LoadView load={readiness}>{() => null}</LoadView>;
  // The connector commands land together: without the readiness read none of them answers.
  if (readiness.state === "error" && isCommandNotFound(readiness.error)) return <p className="muted">{c.notInThisVersion}</p>;
  const cards = connectCards(readiness.state === "ok" ? readiness.data : null);
  return (
    <div className="stack">
      {readiness.state === "error" && <p className="muted">{t.catalogueFallback}</p>}
      {notices.map((n) => (
        <Banner
          key={n.provider}
          title={handbackSentence(n, t)}
          tone={n.ok ? "info" : "warning"}
          actions={
            <Button kind="ghost" onClick={() => setNotices((list) => list.filter((x) => x !== n))}>
              {t.dismiss}
            </Button>
          }
        />
      ))}
      <ul className="connector-cards">
        {cards.map((card) => (
          <ConnectorCard
            key={card.source}
            tenantId={tenantId}
            card={card}
            tick={tick}
            handbacks={card.kind === "google" || card.kind === "github" ? handbacks[card.kind] : 0}
            onChanged={() => setTick((n) => n + 1)}
            deps={deps}
            t={t}
          />
        ))}
      </ul>
      <RoutingReceipts tenantId={tenantId} />
    </div>
  );
}

/** The workspace's outside accounts: connect, the accounts of each source, and disconnecting. */
export function ConnectorCardsSection() {
  const t = useTexts(connectorTexts);
  const tenantId = useControlTenant();
  return (
    <section id="connect-connectors">
      <Card title={t.title}>
        <p className="muted">{t.body}</p>
        {tenantId ? <ConnectorsBody key={tenantId} tenantId={tenantId} /> : <p className="muted">{t.noWorkspace}</p>}
      </Card>
    </section>
  );
}
