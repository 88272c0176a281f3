import { useMemo, useState } from "react";
import { Button, OnboardingFrame } from "../components/ui";
import { common } from "../i18n/common";
import { useTexts } from "../i18n/locale";
import { useConnectCard, syncFailureTexts } from "./connect-card";
import { links } from "../lib/settings";
import { WorkspaceMarkCard } from "./WorkspaceMarkCard";
import { SOURCE_CARDS, type SetupResponse, type SourceCard } from "./team-admin-model";
import { texts, type Texts } from "./team-admin-texts";

function ConnectCardView({ tenantId, card, t }: { tenantId: string; card: SourceCard; t: Texts }) {
  const c = useTexts(common);
  const failureTexts = useTexts(syncFailureTexts);
  const sources = useMemo(() => (card === "google" ? ["gmail", "calendar", "drive"] : SOURCE_CARDS[card]), [card]);
  const { state, connect } = useConnectCard(tenantId, sources, failureTexts);
  const label = { google: t.google, notion: t.notion, github: t.github }[card];
  return (
    <div className="connect-card">
      <strong>{label}</strong>
      {state.step === "idle" && <Button onClick={() => void connect()}>{t.connect}</Button>}
      {(state.step === "starting" || state.step === "signing-in") && <span role="status">{t.waitingBrowser}</span>}
      {state.step === "syncing" && <span role="status">{t.syncing}</span>}
      {state.step === "connected" && (
        <span role="status">
          {t.connected}
          {state.items > 0 && ` · ${t.itemsIn(state.items)}`}
        </span>
      )}
      {state.step === "unavailable" && <span className="muted">{t.notAvailable}</span>}
      {state.step === "still-syncing" && (
        <span role="status">
          <strong>{t.stillSyncing}</strong> {t.stillSyncingBody(label)}
        </span>
      )}
      {state.step === "failed" && (
        <span role="alert">
          {state.text} {state.retry && <Button onClick={() => void connect()}>{c.tryAgain}</Button>}
        </span>
      )}
    </div>
  );
}

function CopyRow({ label, value }: { label: string; value: string }) {
  const c = useTexts(common);
  const [copied, setCopied] = useState(false);
  if (!value) return null;
  return (
    <div className="field">
      <label>{label}</label>
      <div className="row">
        <input readOnly value={value} />
        <Button onClick={() => void navigator.clipboard?.writeText(value).then(() => setCopied(true)).catch(() => {})}>
          {copied ? c.copied : c.copy}
        </Button>
      </div>
    </div>
  );
}

/** What the founding administrator sees once the workspace exists: the way on, the chosen sources to connect, the mark and the links to share. */
export function WorkspaceCreated({ created, cards, logo, darkLogo }: { created: SetupResponse; cards: SourceCard[]; logo: string | null; darkLogo: string | null }) {
  const t = useTexts(texts);
  return (
    <OnboardingFrame wide>
      <h1>{t.created}</h1>
      <p>{t.createdBody(created.sync_window_minutes)}</p>
      <div className="row">
        <a className="btn btn-primary" href="/">
          {t.toStart}
        </a>
        <a className="btn btn-secondary" href="/connect/">
          {t.toConnect}
        </a>
      </div>
      <div className="stack">
        {cards.map((card) => (
          <ConnectCardView key={card} tenantId={created.tenant_id} card={card} t={t} />
        ))}
      </div>
      <WorkspaceMarkCard tenantId={created.tenant_id} logo={logo} darkLogo={darkLogo} />
      {(links.productSignIn || links.download) && (
        <section className="card">
          <h2 className="card-title">{t.productLinks}</h2>
          <CopyRow label={t.signInLink} value={links.productSignIn} />
          <CopyRow label={t.downloadLink} value={links.download} />
        </section>
      )}
    </OnboardingFrame>
  );
}
