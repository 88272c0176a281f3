import { useState } from "react";
import { Banner, Button, Card } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { isCommandNotFound } from "../../lib/ipc";
import { BackendEvents, useBackendEvent } from "../../lib/events";
import { useLoad } from "../../lib/use-load";
import type { ConnectDeps } from "../../onboarding/connect-card";
import { connectors } from "../../onboarding/connectors";
import { LoadView } from "../parts";
import { connectCards, readHandback, type HandbackNotice } from "./connect-model";
import { connectorTexts } from "./connector-texts";
import { RoutingReceipts } from "./PersonRouting";
import { useControlTenant } from "./workspaces";
import { ConnectorCard } from "./ConnectorCard";
import type { T } from "./ConnectorReadView";

function handbackSentence(n: HandbackNotice, t: T): string {
  if (n.ok) return n.provider === "google" ? t.googleConnected : n.workspaceConnection ? t.githubWorkspaceConnected : t.githubLinkedForYou;
  const who = n.provider === "google" ? "Google" : "GitHub";
  if (n.reason === "started_by_someone_else") return t.handbackSomeoneElse(who);
  if (n.reason === "expired") return t.handbackExpired(who);
  return t.handbackFailed(who);
}

const realDeps: ConnectDeps = { now: () => Date.now(), wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)) };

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
