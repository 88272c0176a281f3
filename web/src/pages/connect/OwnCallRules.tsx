import { useState, type FormEvent } from "react";
import { EventTargetPicker } from "../../calls/EventTargetPicker";
import { Button, DateField } from "../../components/ui";
import { commands, type CallAssociationRule, type CallRuleEvent, type OwnCallAccount, type OwnCallConnections } from "../../generated/commands";
import { clientsOf, type PickedClient } from "../../desks/crm/ClientPicker";
import { useLoad, type Load } from "../../lib/use-load";
import { RuleClientSelect, ruleClientWords, type RuleClient } from "./RuleClientSelect";
import { useTexts } from "../../i18n/locale";
import { useFormatDateTime, useFormatDay } from "../../lib/format";
import { MAX_RULES, newRuleId, ruleWrite, wholeDayOf, type PageChange } from "./own-calls-model";
import { ownCallsTexts } from "./own-calls-texts";

type Clients = Load<PickedClient[]>;

function RuleRow({ rule, clients, onWithdraw, busy }: { rule: CallAssociationRule; clients: Clients; onWithdraw: () => void; busy: boolean }) {
  const t = useTexts(ownCallsTexts);
  const when = useFormatDateTime();
  const day = useFormatDay();
  const bound = (value: string) => {
    const whole = wholeDayOf(value);
    return whole ? day(whole) : when(value);
  };
  if (rule.withdrawn_at !== null || !rule.client || !rule.predicate)
    return (
      <li className="list-row muted" data-rule={rule.rule_id}>
        {t.ruleWithdrawnAt(rule.withdrawn_at ? when(rule.withdrawn_at) : "")}
      </li>
    );
  return (
    <li className="list-row stack" data-rule={rule.rule_id}>
      <strong>{ruleClientWords(t, clients, rule.client)}</strong>
      <span>{t.ruleEmails(rule.predicate.emails.join(", "))}</span>
      <span className="muted">{t.ruleWindow(bound(rule.predicate.occurred_from), bound(rule.predicate.occurred_before))}</span>
      {rule.event_ref && <span className="muted">{t.ruleEvent}</span>}
      <Button kind="ghost" busy={busy} onClick={onWithdraw}>
        {t.ruleWithdraw}
      </Button>
    </li>
  );
}

function NewRule({ tenantId, revision, clients, retryClients, onSave }: { tenantId: string; revision: number; clients: Clients; retryClients: () => void; onSave: (ruleId: string, write: NonNullable<ReturnType<typeof ruleWrite>>) => Promise<boolean> }) {
  const t = useTexts(ownCallsTexts);
  const [client, setClient] = useState<RuleClient | null>(null);
  const [emails, setEmails] = useState("");
  const [from, setFrom] = useState("");
  const [before, setBefore] = useState("");
  const [event, setEvent] = useState<(CallRuleEvent & { name: string }) | null>(null);
  const [invalid, setInvalid] = useState(false);
  const [busy, setBusy] = useState(false);
  // One id per rule being written, so a repeated save after a refusal names the same rule.
  const [ruleId] = useState(newRuleId);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const write = ruleWrite({ clientKind: client?.kind ?? "account", clientId: client?.id ?? "", emails, from, before, event: event && { connection_id: event.connection_id, event_id: event.event_id } }, revision);
    setInvalid(write === null);
    if (!write) return;
    setBusy(true);
    await onSave(ruleId, write);
    setBusy(false);
  };

  return (
    <form className="stack own-call-rule-form" aria-label={t.ruleNew} onSubmit={(e) => void submit(e)}>
      <RuleClientSelect clients={clients} retry={retryClients} value={client} onChange={setClient} />
      <label>
        {t.ruleEmailsField}
        <textarea rows={3} value={emails} onChange={(e) => setEmails(e.target.value)} />
      </label>
      <div className="row">
        <DateField id={`rule-from-${ruleId}`} label={t.ruleFrom} value={from} onChange={setFrom} />
        <DateField id={`rule-before-${ruleId}`} label={t.ruleBefore} value={before} onChange={setBefore} />
      </div>
      {event ? (
        <div className="row">
          <span>{t.ruleEventChosen(event.name || event.event_id)}</span>
          <Button kind="ghost" onClick={() => setEvent(null)}>
            {t.ruleNoEvent}
          </Button>
        </div>
      ) : (
        <EventTargetPicker tenantId={tenantId} actionLabel={t.ruleUseEvent} onPick={(p) => setEvent({ connection_id: p.connection_id, event_id: p.event_id, name: p.name })} />
      )}
      {invalid && <p role="alert">{t.ruleInvalid}</p>}
      <Button kind="primary" type="submit" busy={busy}>
        {t.ruleSave}
      </Button>
    </form>
  );
}

/** The association rules of one Granola account: what is in force, withdrawing one, writing a new one. */
export function OwnCallRules({ tenantId, page, account, change }: { tenantId: string; page: OwnCallConnections; account: OwnCallAccount; change: PageChange }) {
  const t = useTexts(ownCallsTexts);
  const [writing, setWriting] = useState(false);
  // Bumped each time a new rule is begun; closing the form reads nothing.
  const [begun, setBegun] = useState(0);
  const [busy, setBusy] = useState<string | null>(null);
  const rules = account.association_rules ?? null;
  // Rules name sales clients by kind and slug; the sales desk's list gives their names. It is read
  // again when a new rule is begun, so a client added on the sales desk meanwhile can be picked.
  const load = useLoad(() => commands.callAssociationClients(tenantId), [tenantId, begun]);
  const clients: Clients = load.state === "ok" ? { state: "ok", data: clientsOf(load.data) } : load;

  const withdraw = async (rule: CallAssociationRule) => {
    setBusy(rule.rule_id);
    await change(() => commands.callAssociationRuleDelete(tenantId, account.source, account.account_id, rule.rule_id, page.revision), t.ruleRemoved);
    setBusy(null);
  };

  return (
    <section className="stack own-call-rules" aria-label={t.rulesTitle}>
      <h4>{t.rulesTitle}</h4>
      {rules === null ? (
        <p className="muted">{t.rulesNotReported}</p>
      ) : rules.length === 0 ? (
        <p className="muted">{t.rulesNone}</p>
      ) : (
        <ul className="list">
          {rules.map((rule) => (
            <RuleRow key={rule.rule_id} rule={rule} clients={clients} busy={busy === rule.rule_id} onWithdraw={() => void withdraw(rule)} />
          ))}
        </ul>
      )}
      {rules !== null && rules.length >= MAX_RULES ? (
        <p className="muted">{t.ruleLimit}</p>
      ) : writing ? (
        <NewRule
          tenantId={tenantId}
          revision={page.revision}
          clients={clients}
          retryClients={load.retry}
          onSave={async (ruleId, write) => {
            const ok = await change(() => commands.callAssociationRulePut(tenantId, account.source, account.account_id, ruleId, write), t.ruleSaved);
            if (ok) setWriting(false);
            return ok;
          }}
        />
      ) : (
        <Button onClick={() => (setWriting(true), setBegun((n) => n + 1))}>{t.ruleNew}</Button>
      )}
    </section>
  );
}
