import { Unplug } from "lucide-react";
import { useState, type FormEvent } from "react";
import { useExplain } from "../../calls/explain";
import { refusalCode } from "../../calls/refusals";
import { Button, Card, ErrorMessage, FailureDetails, Skeleton, TextField, useConfirm } from "../../components/ui";
import { commands, type OwnCallAccount, type OwnCallConnections, type Result } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useLocale, useTexts } from "../../i18n/locale";
import { errorText } from "../../lib/ipc";
import { useLoad } from "../../lib/use-load";
import { useSaidByPage } from "../../components/ui/ServiceReach";
import { useScope } from "../../shell/scope";
import { OwnCallRules } from "./OwnCallRules";
import { ClientRefsSection } from "../../desks/crm/ClientRefsSection";
import { SalesDesk } from "../../desks/crm/SalesDesk";
import { consentGivenTo, consentOffers, disclosureFor, type ConsentOffer, type PageChange } from "./own-calls-model";
import { ownCallsTexts } from "./own-calls-texts";
import { FailureText } from "../../components/FailureText";

type T = (typeof ownCallsTexts)["en"];
type Notice = { ok: boolean; text: string } | null;

function OfferView({ offer, t, onGrant, busy }: { offer: ConsentOffer; t: T; onGrant: () => void; busy: boolean }) {
  const { language } = useLocale();
  return (
    <div className="stack own-call-offer" role="group" aria-label={offer.kind === "main" ? t.offerMain : t.offerHistory}>
      <strong>{offer.kind === "main" ? t.offerMain : t.offerHistory}</strong>
      {/* The runtime's own wording, shown as text. */}
      <p style={{ whiteSpace: "pre-wrap" }}>{disclosureFor(offer, language)}</p>
      {offer.destination ? (
        <Button kind="primary" busy={busy} onClick={onGrant}>
          {t.grant}
        </Button>
      ) : (
        <p className="muted">{t.noDestination}</p>
      )}
    </div>
  );
}

function AccountView({ tenantId, page, account, change }: { tenantId: string; page: OwnCallConnections; account: OwnCallAccount; change: PageChange }) {
  const t = useTexts(ownCallsTexts);
  const [busy, setBusy] = useState<string | null>(null);
  const confirm = useConfirm();
  const run = async (what: string, work: () => Promise<Result<OwnCallConnections, string>>, done: string) => {
    setBusy(what);
    await change(work, done);
    setBusy(null);
  };
  const grant = (offer: ConsentOffer) =>
    run(`grant-${offer.kind}`, () => commands.connectorOwnCallsConsent(tenantId, account.source, account.account_id, page.revision, true, offer.consentVersion, offer.destination), t.granted);
  const withdraw = () =>
    run(
      "withdraw",
      () =>
        commands.connectorOwnCallsConsent(
          tenantId,
          account.source,
          account.account_id,
          page.revision,
          false,
          account.consent_version ?? page.consent_version,
          account.destination_connection_id ?? null,
        ),
      t.withdrawn,
    );
  const disconnect = async () => {
    if (!(await confirm.ask({ title: t.disconnectConfirm(account.label), action: t.disconnect }))) return;
    void run("disconnect", () => commands.connectorOwnCallsDisconnect(tenantId, account.source, account.account_id, page.revision), t.disconnected);
  };
  return (
    <li className="stack own-call-account" aria-label={`${t.source(account.source)} · ${account.label}`}>
      <div className="row">
        <strong>
          {t.source(account.source)} · {account.label}
        </strong>
        <span className="muted">{account.provider_connected ? t.providerConnected : t.providerDisconnected}</span>
      </div>
      <p>{account.projection_authorized ? t.processing : t.notProcessing}</p>
      {account.reason && <p className="muted">{t.reason(account.reason)}</p>}
      {account.projection_authorized ? (
        <div className="row">
          {account.consent_version && <span className="muted">{t.grantedUnder(consentGivenTo(page, account.consent_version))}</span>}
          <Button busy={busy === "withdraw"} disabled={busy !== null} onClick={() => void withdraw()}>
            {t.withdraw}
          </Button>
        </div>
      ) : (
        consentOffers(page).map((offer) => <OfferView key={offer.kind} offer={offer} t={t} busy={busy === `grant-${offer.kind}`} onGrant={() => void grant(offer)} />)
      )}
      {account.source === "granola" && <OwnCallRules tenantId={tenantId} page={page} account={account} change={change} />}
      <Button icon={<Unplug size={16} aria-hidden="true" />} kind="danger" busy={busy === "disconnect"} disabled={busy !== null} onClick={() => void disconnect()}>
        {t.disconnect}
      </Button>
      {confirm.dialog}
    </li>
  );
}

function LinkForms({ tenantId, change }: { tenantId: string; change: PageChange }) {
  const t = useTexts(ownCallsTexts);
  const explain = useExplain();
  const [zoomLabel, setZoomLabel] = useState("");
  const [granolaLabel, setGranolaLabel] = useState("");
  const [apiKey, setApiKey] = useState("");
  const [busy, setBusy] = useState<"zoom" | "granola" | null>(null);
  const [zoomNotice, setZoomNotice] = useState<Notice>(null);
  // The runtime's own words for why Zoom is not set up, in English: folded under the page's sentence.
  const [zoomWhy, setZoomWhy] = useState<string | null>(null);

  const linkZoom = async (e: FormEvent) => {
    e.preventDefault();
    setBusy("zoom");
    setZoomNotice(null);
    setZoomWhy(null);
    try {
      const answer = await commands.connectorOwnCallsZoom(tenantId, zoomLabel);
      if (answer.status === "error") setZoomNotice({ ok: false, text: explain(answer.error) });
      else if (!answer.data.configured || !answer.data.authorize_url) {
        setZoomNotice({ ok: false, text: t.zoomNotSetUp });
        setZoomWhy(answer.data.reason?.trim() || null);
      } else {
        const opened = await commands.openExternalUrl(answer.data.authorize_url);
        setZoomNotice(opened.status === "ok" ? { ok: true, text: t.zoomOpened } : { ok: false, text: explain(opened.error) });
        if (opened.status === "ok") setZoomLabel("");
      }
    } catch (err) {
      setZoomNotice({ ok: false, text: explain(errorText(err)) });
    } finally {
      setBusy(null);
    }
  };

  const linkGranola = async (e: FormEvent) => {
    e.preventDefault();
    // The key leaves the page's state before the request is on its way; a refusal asks for it again.
    const key = apiKey;
    setApiKey("");
    setBusy("granola");
    const ok = await change(() => commands.connectorOwnCallsGranola(tenantId, key, granolaLabel), t.linked);
    if (ok) setGranolaLabel("");
    setBusy(null);
  };

  return (
    <div className="own-call-links">
      <form className="card-part" aria-label={t.zoomTitle} onSubmit={(e) => void linkZoom(e)}>
        <h3>{t.zoomTitle}</h3>
        <TextField id="own-calls-zoom-label" label={t.labelField} value={zoomLabel} onChange={(e) => setZoomLabel(e.target.value)} />
        <Button type="submit" busy={busy === "zoom"} disabled={zoomLabel.trim() === ""}>
          {t.zoomLink}
        </Button>
        {zoomNotice && <p role={zoomNotice.ok ? "status" : "alert"}><FailureText text={zoomNotice.text} /></p>}
        {zoomNotice && zoomWhy && <FailureDetails text={zoomWhy} />}
      </form>
      <form className="card-part" aria-label={t.granolaTitle} onSubmit={(e) => void linkGranola(e)}>
        <h3>{t.granolaTitle}</h3>
        <TextField id="own-calls-granola-label" label={t.labelField} value={granolaLabel} onChange={(e) => setGranolaLabel(e.target.value)} />
        <TextField
          id="own-calls-granola-key"
          type="password"
          autoComplete="off"
          spellCheck={false}
          label={t.keyField}
          hint={t.keyHint}
          value={apiKey}
          onChange={(e) => setApiKey(e.target.value)}
        />
        <Button type="submit" busy={busy === "granola"} disabled={apiKey === "" || granolaLabel.trim() === ""}>
          {t.granolaLink}
        </Button>
      </form>
    </div>
  );
}

export function OwnCallsBody({ tenantId }: { tenantId: string }) {
  const t = useTexts(ownCallsTexts);
  const c = useTexts(common);
  const explain = useExplain();
  const [reload, setReload] = useState(0);
  const load = useLoad(() => commands.connectorOwnCallsList(tenantId), [tenantId, reload]);
  // A change answers the page after it; until the next list that answer is what is shown.
  const [changed, setChanged] = useState<OwnCallConnections | null>(null);
  const [notice, setNotice] = useState<Notice>(null);
  const page = changed ?? (load.state === "ok" ? load.data : null);
  // The page says once that the workspace's service is out of reach; this card then stays quiet.
  const failure = load.state === "error" && !changed ? load.error : null;
  const saidByPage = useSaidByPage(failure, load.retry);

  const change: PageChange = async (work, done) => {
    setNotice(null);
    let answer: Result<OwnCallConnections, string>;
    try {
      answer = await work();
    } catch (e) {
      answer = { status: "error", error: errorText(e) };
    }
    if (answer.status === "ok") {
      setChanged(answer.data);
      setNotice({ ok: true, text: done });
      return true;
    }
    setNotice({ ok: false, text: explain(answer.error) });
    // The offer the member answered is gone: show the one on offer now.
    if (refusalCode(answer.error) === "call_consent_changed") {
      setChanged(null);
      setReload((n) => n + 1);
    }
    return false;
  };

  const refresh = () => {
    setChanged(null);
    setNotice(null);
    setReload((n) => n + 1);
  };

  return (
    <div className="stack">
      {load.state === "preview" && <p className="muted">{c.availableInDesktopApp}</p>}
      {load.state === "loading" && !changed && <Skeleton lines={3} label={c.loading} />}
      {load.state === "error" && !changed && !saidByPage && <ErrorMessage text={load.error} sentence={explain(load.error)} onRetry={load.retry} retryLabel={c.tryAgain} />}
      {page && (
        <>
          {page.items.length === 0 ? (
            <p className="muted">{t.noAccounts}</p>
          ) : (
            <ul className="list">
              {page.items.map((account) => (
                <AccountView key={`${account.source}/${account.account_id}`} tenantId={tenantId} page={page} account={account} change={change} />
              ))}
            </ul>
          )}
          <Button onClick={refresh}>{t.refresh}</Button>
          <LinkForms tenantId={tenantId} change={change} />
        </>
      )}
      {notice && <p role={notice.ok ? "status" : "alert"}><FailureText text={notice.text} /></p>}
    </div>
  );
}

/** The member's own call accounts on the connection page: links, consent, rules. */
export function OwnCallsSection() {
  const t = useTexts(ownCallsTexts);
  const { current } = useScope();
  // The runtime acts for the member in the workspace that is active, and calls are a company's.
  const tenantId = current?.type === "company" && current.provisioned ? current.id : null;
  return (
    <section id="connect-own-calls">
      <Card title={t.title}>
        <p className="muted">{t.body}</p>
        {tenantId ? <OwnCallsBody key={tenantId} tenantId={tenantId} /> : <p className="muted">{t.noWorkspace}</p>}
      </Card>
      {tenantId && (
        // The sales clients a call rule names, and the events each client's calls belong to: kept
        // here too, so a rule's client can be added or put right without leaving Connect.
        <Card title={t.clientsTitle}>
          <p className="muted">{t.clientsBody}</p>
          <SalesDesk key={tenantId} tenantId={tenantId} tab="clients" />
          <ClientRefsSection key={`refs-${tenantId}`} tenantId={tenantId} deskSaidAbove />
        </Card>
      )}
    </section>
  );
}
