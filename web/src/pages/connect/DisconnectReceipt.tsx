import type { ConnectorAccountDisconnectResult, DocumentSourceDisconnectResult } from "../../onboarding/connectors";
import type { T } from "./ConnectorReadView";

export function Receipt({ receipt, t }: { receipt: ConnectorAccountDisconnectResult | DocumentSourceDisconnectResult; t: T }) {
  const yes = (b: boolean) => (b ? t.yes : t.no);
  return (
    <div className="receipt" role="status">
      <p>{t.receiptTitle(receipt.source)}</p>
      <ul className="list">
        <li>{t.receiptChunks(String(receipt.chunks_deleted))}</li>
        <li>
          {t.receiptToken}: {yes(receipt.token_deleted)}
        </li>
        <li>
          {t.receiptSyncState}: {yes(receipt.sync_state_deleted)}
        </li>
        <li>
          {t.receiptConfig}: {yes(receipt.config_deleted)}
        </li>
        <li>
          {t.receiptRevoke}: {receipt.provider_revoke_status}
        </li>
        {"promoted_account_id" in receipt && receipt.promoted_account_id && <li>{t.receiptPromoted}</li>}
      </ul>
    </div>
  );
}
