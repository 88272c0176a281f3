import { GraduationCap } from "lucide-react";
import { useRef, useState } from "react";
import { inDesktopShell } from "../../bridge";
import { Banner, Button, Card, ErrorMessage, ListRow, Skeleton } from "../../components/ui";
import { commands, type CatalogItemPublicDto } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useLocale, useTexts } from "../../i18n/locale";
import { errorText, isCommandNotFound } from "../../lib/ipc";
import { useLoad } from "../../lib/use-load";
import { mayInstall, priceText, uncertainFailure } from "./install-guard";
import { academyTexts, type AcademyTexts } from "./texts";

/** The catalog's kind of item by its name; a kind this version has no name for is left unsaid. */
function kindName(kind: string, t: AcademyTexts): string | null {
  return kind === "certification" ? t.kindCertification : null;
}

/** An item's kind, price and one more fact as one line. */
function facts(item: CatalogItemPublicDto, t: AcademyTexts, language: string, extra: string | null): string {
  return [kindName(item.classification, t), priceText(item, t.free, language), extra].filter((part) => part !== null).join(" · ");
}

function sentence(error: string, t: AcademyTexts, notInThisVersion: string): string {
  if (isCommandNotFound(error)) return notInThisVersion;
  const message = error.startsWith("runtime error: ") ? error.slice("runtime error: ".length) : error;
  if (/^runtime returned (status )?404$/.test(message)) return t.notFound;
  if (message.startsWith("runtime unreachable")) return t.unreachable;
  if (/has no token in keychain/.test(message) || message === "keychain access failed") return t.signInAgain;
  return t.failed(message);
}

type Install = { kind: "sending" } | { kind: "done" } | { kind: "checking" } | { kind: "failed"; sentence: string };

function Detail({
  tenantId,
  itemId,
  known,
  onInstalled,
  onBack,
}: {
  tenantId: string;
  itemId: string;
  known: CatalogItemPublicDto | null;
  onInstalled: (id: string) => void;
  onBack: () => void;
}) {
  const t = useTexts(academyTexts);
  const c = useTexts(common);
  const { language } = useLocale();
  const [reads, setReads] = useState(0);
  const load = useLoad(() => commands.catalogGetItem(tenantId, itemId), [tenantId, itemId, reads]);
  const [install, setInstall] = useState<Install | null>(null);
  // Held outside state so two clicks in the same moment see the first one.
  const inFlight = useRef(new Set<string>());
  const item = load.state === "ok" ? load.data : null;
  const installed = (item?.installed ?? false) || (known?.installed ?? false) || install?.kind === "done";

  const enroll = async () => {
    if (!item || !mayInstall({ item_id: item.item_id, installed }, inFlight.current) || install?.kind === "checking") return;
    inFlight.current.add(item.item_id);
    setInstall({ kind: "sending" });
    const reply = await commands.catalogInstall(tenantId, item.item_id).catch((e) => ({ status: "error" as const, error: errorText(e) }));
    inFlight.current.delete(item.item_id);
    if (reply.status === "ok") {
      setInstall({ kind: "done" });
      onInstalled(item.item_id);
      return;
    }
    if (uncertainFailure(reply.error)) {
      // The enrollment may have landed: read the item again before another click can send.
      setInstall({ kind: "checking" });
      const again = await commands.catalogGetItem(tenantId, item.item_id).catch((e) => ({ status: "error" as const, error: errorText(e) }));
      if (again.status === "ok" && again.data.installed) {
        setInstall({ kind: "done" });
        onInstalled(item.item_id);
        return;
      }
      if (again.status === "error") {
        // Still unknown: keep Enroll held until the item can be read again.
        setInstall({ kind: "failed", sentence: sentence(reply.error, t, c.notInThisVersion) });
        setReads((n) => n + 1);
        return;
      }
    }
    setInstall({ kind: "failed", sentence: sentence(reply.error, t, c.notInThisVersion) });
  };

  return (
    <article className="stack" aria-label={item?.name ?? known?.name ?? itemId}>
      <div className="row">
        <Button kind="ghost" onClick={onBack}>
          {t.back}
        </Button>
      </div>
      {load.state === "loading" ? <Skeleton label={known?.name ?? itemId} /> : null}
      {load.state === "error" ? <ErrorMessage text={sentence(load.error, t, c.notInThisVersion)} onRetry={load.retry} retryLabel={c.tryAgain} /> : null}
      {item ? (
        <>
          <h3>{item.name}</h3>
          <p className="muted">{facts(item, t, language, t.version(item.version))}</p>
          <section aria-label={t.learns}>
            <h4>{t.learns}</h4>
            <p style={{ whiteSpace: "pre-wrap" }}>{item.description}</p>
          </section>
          <div className="row">
            {installed ? (
              <span role="status">{t.installed}</span>
            ) : (
              <Button kind="primary" busy={install?.kind === "sending" || install?.kind === "checking"} onClick={() => void enroll()}>
                {install?.kind === "sending" ? t.enrolling : t.enroll}
              </Button>
            )}
          </div>
          {install?.kind === "checking" ? <p role="status">{t.checking}</p> : null}
          {install?.kind === "done" ? <p role="status">{t.enrolled}</p> : null}
          {install?.kind === "failed" ? <ErrorMessage text={install.sentence} retryLabel={c.tryAgain} /> : null}
        </>
      ) : null}
    </article>
  );
}

/** The academy: the certifications published to the company workspace on screen. */
export function Academy({ tenantId }: { tenantId: string | null }) {
  const t = useTexts(academyTexts);
  const c = useTexts(common);
  const { language } = useLocale();
  const load = useLoad(() => commands.catalogBrowse(tenantId ?? ""), [tenantId], tenantId !== null);
  const [open, setOpen] = useState<string | null>(null);
  const [installedHere, setInstalledHere] = useState<ReadonlySet<string>>(new Set());
  if (!inDesktopShell())
    return (
      <Card>
        <p className="muted">{c.availableInDesktopApp}</p>
      </Card>
    );
  if (!tenantId)
    return (
      <Card>
        <p className="muted">{t.noCompany}</p>
      </Card>
    );
  const items = load.state === "ok" ? load.data.items.map((i) => (installedHere.has(i.item_id) ? { ...i, installed: true } : i)) : [];
  if (open !== null)
    return (
      <Card>
        <Detail
          tenantId={tenantId}
          itemId={open}
          known={items.find((i) => i.item_id === open) ?? null}
          onInstalled={(id) => setInstalledHere((s) => new Set([...s, id]))}
          onBack={() => setOpen(null)}
        />
      </Card>
    );
  return (
    <Card>
      {load.state === "loading" ? <Skeleton /> : null}
      {load.state === "error" ? <ErrorMessage text={sentence(load.error, t, c.notInThisVersion)} onRetry={load.retry} retryLabel={c.tryAgain} /> : null}
      {load.state === "ok" && load.data.dropped_count > 0 ? <Banner tone="warning" title={t.dropped(load.data.dropped_count)} /> : null}
      {load.state === "ok" && load.data.partial ? <Banner tone="info" title={t.partial} /> : null}
      {load.state === "ok" && items.length === 0 ? <p role="status">{t.empty}</p> : null}
      {items.length > 0 ? (
        <ul className="list" aria-label={t.list}>
          {items.map((item) => (
            <ListRow
              key={item.item_id}
              lead={<GraduationCap size={20} aria-hidden="true" />}
              leadTone={item.installed ? "success" : undefined}
              title={item.name}
              detail={facts(item, t, language, item.installed ? t.installed : null)}
              trail={
                <Button kind="secondary" onClick={() => setOpen(item.item_id)} aria-label={`${t.view}: ${item.name}`}>
                  {t.view}
                </Button>
              }
            />
          ))}
        </ul>
      ) : null}
    </Card>
  );
}
