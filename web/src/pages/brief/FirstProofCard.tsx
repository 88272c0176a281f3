import { useState } from "react";
import { Button, Card } from "../../components/ui";
import { useTexts } from "../../i18n/locale";
import { RawKeys, readRaw, writeRaw } from "../../lib/storage";
import { briefTexts } from "./brief-texts";
import { FirstProofView } from "./FirstProofView";

/** Home's first-proof card, until the member dismisses it for this workspace. */
export function FirstProofCard({ tenantId }: { tenantId: string }) {
  const t = useTexts(briefTexts);
  const [dismissed, setDismissed] = useState(() => readRaw(RawKeys.firstProofDismissed(tenantId)) === "1");
  if (dismissed) return null;
  return (
    <Card title={t.firstProof}>
      <FirstProofView tenantId={tenantId} />
      <Button
        onClick={() => {
          writeRaw(RawKeys.firstProofDismissed(tenantId), "1");
          setDismissed(true);
        }}
      >
        {t.dismiss}
      </Button>
    </Card>
  );
}
