import type { CallClientKind } from "../../generated/commands";
import { useExplain } from "../../calls/explain";
import { ErrorMessage, Skeleton } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import type { Load } from "../../lib/use-load";
import type { PickedClient } from "../../desks/crm/ClientPicker";
import { ownCallsTexts } from "./own-calls-texts";

export interface RuleClient {
  kind: CallClientKind;
  id: string;
}

const keyOf = (client: RuleClient) => `${client.kind}/${client.id}`;

/** The sales client a rule ties calls to, picked by name from the sales desk's list. */
export function RuleClientSelect({ clients, retry, value, onChange }: { clients: Load<PickedClient[]>; retry: () => void; value: RuleClient | null; onChange: (client: RuleClient | null) => void }) {
  const t = useTexts(ownCallsTexts);
  const c = useTexts(common);
  const explain = useExplain();
  if (clients.state === "preview") return <p className="muted">{c.availableInDesktopApp}</p>;
  if (clients.state === "loading") return <Skeleton lines={1} label={c.loading} />;
  if (clients.state === "error") return <ErrorMessage text={clients.error} sentence={explain(clients.error)} onRetry={retry} retryLabel={c.tryAgain} />;
  if (clients.data.length === 0) return <p className="muted">{t.ruleClientsNone}</p>;
  const groups: [string, PickedClient[]][] = [
    [t.ruleClientsCompanies, clients.data.filter((x) => x.kind === "account")],
    [t.ruleClientsPeople, clients.data.filter((x) => x.kind === "contact")],
  ];
  return (
    <label>
      {t.ruleClientPick}
      <select
        value={value ? keyOf(value) : ""}
        onChange={(e) => {
          const picked = clients.data.find((x) => keyOf(x) === e.target.value);
          onChange(picked ? { kind: picked.kind, id: picked.id } : null);
        }}
      >
        <option value="">{t.ruleClientChoose}</option>
        {groups.map(([label, list]) =>
          list.length === 0 ? null : (
            <optgroup key={label} label={label}>
              {list.map((x) => (
                <option key={keyOf(x)} value={keyOf(x)}>
                  {x.name.trim() || t.ruleClientKindOnly(x.kind)}
                </option>
              ))}
            </optgroup>
          ),
        )}
      </select>
    </label>
  );
}

/** How a rule's client reads: its name while the sales desk lists it, else the kind of client it was. */
export function ruleClientWords(t: (typeof ownCallsTexts)["en"], clients: Load<PickedClient[]>, client: RuleClient): string {
  if (clients.state !== "ok") return t.ruleClientKindOnly(client.kind);
  const found = clients.data.find((x) => x.kind === client.kind && x.id === client.id);
  if (!found) return t.ruleClientUnlisted(client.kind);
  return found.name.trim() ? t.ruleClient(client.kind, found.name.trim()) : t.ruleClientKindOnly(client.kind);
}
