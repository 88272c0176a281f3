import { useState } from "react";
import { useTexts } from "../../i18n/locale";
import { ClientEventRefsEditor } from "./ClientEventRefs";
import { ClientPicker, type PickedClient } from "./ClientPicker";
import { crmTexts } from "./texts";

// On the sales desk's calls tab and on Connect beside the member's own calls.

/** One client at a time: picked from the sales clients, its references kept against its record hash. */
export function ClientRefsSection({ tenantId }: { tenantId: string }) {
  const t = useTexts(crmTexts);
  const [client, setClient] = useState<PickedClient | null>(null);
  return (
    <section className="stack" aria-label={t.refsTitle}>
      <h3>{t.refsTitle}</h3>
      <ClientPicker tenantId={tenantId} actionLabel={t.refsPick} onPick={setClient} />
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
