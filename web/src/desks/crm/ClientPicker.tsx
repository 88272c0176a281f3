import { useEffect, useState } from "react";
import { useExplain } from "../../calls/explain";
import { Button, ErrorMessage, RadioChoices, Skeleton, type PickerProps } from "../../components/ui";
import { useSaidByPage } from "../../components/ui/ServiceReach";
import { commands, type CallClientKind, type CrmSnapshot, type NorvEventRef } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { BroadcastEvents, useBroadcast } from "../../lib/events";
import { useLoad } from "../../lib/use-load";
import { SalesDeskOff, deskIsOff } from "./SalesDeskOff";
import { crmTexts } from "./texts";

export interface PickedClient {
  kind: CallClientKind;
  id: string;
  name: string;
  /** Null when the runtime keeps no references for this client. */
  recordHash: string | null;
  refs: NorvEventRef[] | null;
}

/** The workspace's companies, then its people, as the sales snapshot lists them. */
export function clientsOf(snapshot: CrmSnapshot): PickedClient[] {
  const accounts = snapshot.accounts.map((a) => ({ kind: "account" as const, id: a.slug, name: a.name, recordHash: a.recordHash, refs: a.norvEventRefs }));
  const contacts = (snapshot.contacts ?? []).map((p) => ({ kind: "contact" as const, id: p.slug, name: p.name, recordHash: p.recordHash, refs: p.norvEventRefs }));
  return [...accounts, ...contacts];
}

/** The sales clients calls can be tied to; the member picks one and the action hands it on. */
export function ClientPicker({
  tenantId,
  actionLabel,
  busy = false,
  onPick,
  onDeskOff,
  deskOffSaid = false,
}: PickerProps<PickedClient> & { onDeskOff?: (off: boolean) => void; deskOffSaid?: boolean }) {
  const t = useTexts(crmTexts);
  const c = useTexts(common);
  const explain = useExplain();
  const load = useLoad(() => commands.callAssociationClients(tenantId), [tenantId]);
  const [chosen, setChosen] = useState<string | null>(null);
  // Beside a page that says the service is out of reach, the picker says nothing of its own.
  const saidByPage = useSaidByPage(load.state === "error" ? load.error : null, load.retry);
  const deskOff = load.state === "error" && deskIsOff(load.error);
  useBroadcast(BroadcastEvents.salesDeskTurnedOn, (turnedOn) => turnedOn === tenantId && load.retry());
  useEffect(() => onDeskOff?.(deskOff), [deskOff, onDeskOff]);

  if (load.state === "preview") return <p className="muted">{c.availableInDesktopApp}</p>;
  if (load.state === "loading") return <Skeleton lines={2} label={c.loading} />;
  if (deskOff) return deskOffSaid ? null : <SalesDeskOff tenantId={tenantId} />;
  if (load.state === "error" && saidByPage) return null;
  if (load.state === "error") return <ErrorMessage text={load.error} sentence={explain(load.error)} onRetry={load.retry} retryLabel={c.tryAgain} />;
  const clients = clientsOf(load.data);
  if (clients.length === 0) return <p className="muted">{t.clientsNone}</p>;
  const keyOf = (client: PickedClient) => `${client.kind}/${client.id}`;
  const picked = clients.find((client) => keyOf(client) === chosen) ?? null;
  return (
    <div className="stack client-picker">
      <RadioChoices legend={t.clientsLabel} name={`client-${tenantId}`} items={clients} keyOf={keyOf} chosen={chosen} onChoose={setChosen}>
        {(client) => (
          <>
            <span>{client.name || client.id}</span>
            <span className="muted"> {t.clientKind(client.kind)}</span>
          </>
        )}
      </RadioChoices>
      <Button kind="primary" busy={busy} disabled={!picked} onClick={() => picked && onPick(picked)}>
        {actionLabel}
      </Button>
    </div>
  );
}
