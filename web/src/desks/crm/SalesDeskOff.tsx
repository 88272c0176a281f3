import { useState } from "react";
import { Button } from "../../components/ui";
import { commands } from "../../generated/commands";
import { useLocale, useTexts } from "../../i18n/locale";
import { BroadcastEvents, broadcast } from "../../lib/events";
import { refusalCode, refusalSentence } from "./sales-model";
import { salesTexts } from "./sales-texts";

/** Whether a sales read was refused because the desk is not turned on in the workspace. */
export function deskIsOff(error: string): boolean {
  return refusalCode(error) === "sales_not_active";
}

/**
 * The desk is off: said once, with the way to turn it on. Turning it on tells every surface that
 * reads the desk (the desk itself, its client pickers) to read again.
 */
export function SalesDeskOff({ tenantId }: { tenantId: string }) {
  const t = useTexts(salesTexts);
  const { language } = useLocale();
  const [activation, setActivation] = useState<string | null>(null);
  return (
    <div className="stack" data-testid="sales-desk-off">
      <p>{t.notActive}</p>
      <Button
        kind="primary"
        onClick={async () => {
          const answer = await commands.crmActivateSales(tenantId);
          if (answer.status === "ok") broadcast(BroadcastEvents.salesDeskTurnedOn, tenantId);
          else setActivation(refusalSentence(answer.error, language));
        }}
      >
        {t.activate}
      </Button>
      {activation && <p role="alert">{activation}</p>}
    </div>
  );
}
