import { useState } from "react";
import { useTexts } from "../../i18n/locale";
import { ClientEventRefsEditor } from "./ClientEventRefs";
import { ClientPicker, type PickedClient } from "./ClientPicker";
import { crmTexts } from "./texts";

// On the sales desk's calls tab and on Connect beside the member's own calls.

/**
 * One client at a time: picked from the sales clients, its references kept against its record hash.
 * Where the page already says the desk is off (`deskSaidAbove`), the section keeps out of sight
 * until the desk is on; it stays mounted so it hears the desk come on.
 */
export function ClientRefsSection({ tenantId, deskSaidAbove = false }: { tenantId: string; deskSaidAbove?: boolean }) {
  const t = useTexts(crmTexts);
  const [client, setClient] = useState<PickedClient | null>(null);
  const [deskOff, setDeskOff] = useState(false);
  return (
    <section className="stack" aria-label={t.refsTitle} hidden={deskSaidAbove && deskOff}>
      <h3>{t.refsTitle}</h3>
      <ClientPicker tenantId={tenantId} actionLabel={t.refsPick} onPick={setClient} onDeskOff={setDeskOff} deskOffSaid={deskSaidAbove} />
      {client &&
        (client.recordHash !== null && client.refs !== null ? (
          <ClientEventRefsEditor
            key={`${client.kind}/${client.id}`}
            tenantId={tenantId}
            client={{ kind: client.kind, id: client.id, name: client.name, recordHash: client.recordHash, refs: client.refs }}
          />
        ) : (
          <p className="muted">{t.refsNoHash}</p>
        ))}
    </section>
  );
}
