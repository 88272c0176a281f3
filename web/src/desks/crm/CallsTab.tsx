import { Phone } from "lucide-react";
import { useState } from "react";
import { useExplain } from "../../calls/explain";
import { Button, EmptyState } from "../../components/ui";
import { commands, type DiscoveredCall } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { useFormatDateTime } from "../../lib/format";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../../pages/parts";
import { CallStatusPanel } from "./CallStatusPanel";
import { ClientRefsSection } from "./ClientRefsSection";
import { OwnCallsBody } from "../../pages/connect/OwnCalls";
import { GranolaForAgentsCard } from "../../pages/connect/GranolaForAgents";
import { crmTexts } from "./texts";

function CallRow({ call, open, onOpen }: { call: DiscoveredCall; open: boolean; onOpen: () => void }) {
  const t = useTexts(crmTexts);
  const when = useFormatDateTime();
  return (
    <li className="list-row call-row" aria-current={open || undefined}>
      <div className="stack">
        <strong>
          {t.provider(call.provider)} · {t.occurred(when(call.occurred_at))}
        </strong>
        <span className="muted">{t.retention(when(call.retention_expires_at))}</span>
        {call.availability !== "ready" && <span className="muted">{t.unavailable}</span>}
        {!call.automation_authorized && <span className="muted">{t.notAuthorized}</span>}
      </div>
      <Button onClick={onOpen} disabled={open}>
        {t.open}
      </Button>
    </li>
  );
}

/** The calls the runtime discovered for the member, one page at a time, each with its status. */
export function CallsTab({ tenantId }: { tenantId: string }) {
  const t = useTexts(crmTexts);
  const explain = useExplain();
  const [cursor, setCursor] = useState<string | null>(null);
  const [selected, setSelected] = useState<DiscoveredCall | null>(null);
  const load = useLoad(() => commands.callDiscoveryList(tenantId, cursor), [tenantId, cursor]);

  return (
    <div className="stack calls-tab">
      <h3>{t.callsTitle}</h3>
      <LoadView load={load} explain={explain}>
        {(page) => (
          <>
            {page.items.length === 0 ? (
              <EmptyState icon={<Phone size={20} />}>{t.callsEmpty}</EmptyState>
            ) : (
              <ul className="list">
                {page.items.map((call) => (
                  <CallRow
                    key={`${call.call_id}/${call.source_revision}`}
                    call={call}
                    open={selected?.call_id === call.call_id && selected.source_revision === call.source_revision}
                    onOpen={() => setSelected(call)}
                  />
                ))}
              </ul>
            )}
            {page.pass_end_reached && page.items.length > 0 && <p className="muted">{t.passEnd}</p>}
            <div className="row">
              {cursor !== null && <Button onClick={() => setCursor(null)}>{t.firstPage}</Button>}
              {page.next_cursor !== null && <Button onClick={() => setCursor(page.next_cursor)}>{t.morePages}</Button>}
            </div>
          </>
        )}
      </LoadView>
      {selected && <CallStatusPanel key={`${selected.call_id}/${selected.source_revision}`} tenantId={tenantId} call={selected} />}
      <ClientRefsSection tenantId={tenantId} />
      {/* Where the calls come from, as on Connect: the member's own call accounts with the rules that
          tie a call to a client, and the Granola notes the desk's agents may read. */}
      <section className="stack" aria-label={t.callSourcesTitle}>
        <h3>{t.callSourcesTitle}</h3>
        <OwnCallsBody tenantId={tenantId} />
        <GranolaForAgentsCard tenantId={tenantId} />
      </section>
    </div>
  );
}
