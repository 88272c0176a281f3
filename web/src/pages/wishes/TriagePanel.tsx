import { useState } from "react";
import { Button } from "../../components/ui";
import {
  commands,
  type WishRecordDto,
  type WishTriageClassificationDto,
  type WishTriageResponseDto,
} from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { errorText, isCommandNotFound, type Result } from "../../lib/ipc";
import { chosenProposal, LANE_CHOICES, proposalRequest, readProposal } from "./triage";
import { knownDifficulty } from "./wish-logic";
import { wishesTexts } from "./wishes-texts";
import { FailureText } from "../../components/FailureText";

type Step =
  | { kind: "idle" }
  | { kind: "busy" }
  | { kind: "failed"; message: string }
  | { kind: "verdict"; proposal: WishTriageClassificationDto; verdict: WishTriageResponseDto };

const KNOWN_LANES = new Set(["account", "signal", "build"]);

async function settled<T>(run: () => Promise<Result<T, string>>): Promise<Result<T, string>> {
  try {
    return await run();
  } catch (e) {
    return { status: "error", error: errorText(e) };
  }
}

/**
 * The triage of one wish: the member's own model proposes a lane, the runtime judges it. A
 * disambiguation asks the member which lane they meant and sends that at full confidence.
 */
export function TriagePanel({
  tenantId,
  wish,
  onTriaged,
}: {
  tenantId: string;
  wish: WishRecordDto;
  onTriaged: (wish: WishRecordDto) => void;
}) {
  const t = useTexts(wishesTexts);
  const c = useTexts(common);
  const [step, setStep] = useState<Step>({ kind: "idle" });

  const fail = (text: string, wrap: (s: string) => string) =>
    setStep({ kind: "failed", message: isCommandNotFound(text) ? c.notInThisVersion : wrap(text) });

  const send = async (proposal: WishTriageClassificationDto) => {
    setStep({ kind: "busy" });
    const answer = await settled(() => commands.wishTriage(tenantId, wish.id, proposal));
    // The runtime refuses a member who may not triage; its status is all that comes back.
    if (answer.status === "error" && /runtime returned 403\b/.test(answer.error)) return setStep({ kind: "failed", message: t.adminOnly });
    if (answer.status === "error") return fail(answer.error, t.triageFailed);
    setStep({ kind: "verdict", proposal, verdict: answer.data });
    if (answer.data.wish) onTriaged(answer.data.wish);
  };

  const propose = async () => {
    setStep({ kind: "busy" });
    const answer = await settled(() => commands.routerInvoke(proposalRequest(tenantId, wish.raw_text)));
    if (answer.status === "error") return fail(answer.error, t.proposeFailed);
    const proposal = readProposal(answer.data.text);
    if (!proposal) return setStep({ kind: "failed", message: t.proposalUnreadable });
    await send(proposal);
  };

  const busy = step.kind === "busy";
  return (
    <section className="stack" aria-label={t.triage} data-testid="wish-triage">
      {step.kind !== "verdict" && (
        <div className="row">
          <Button onClick={() => void propose()} busy={busy}>
            {t.triage}
          </Button>
          {busy && <span className="muted">{t.triaging}</span>}
        </div>
      )}
      {step.kind === "failed" && <p role="alert"><FailureText text={step.message} /></p>}
      {step.kind === "verdict" && <Verdict proposal={step.proposal} verdict={step.verdict} busy={busy} onChoose={send} />}
    </section>
  );
}

function Verdict({
  proposal,
  verdict,
  busy,
  onChoose,
}: {
  proposal: WishTriageClassificationDto;
  verdict: WishTriageResponseDto;
  busy: boolean;
  onChoose: (proposal: WishTriageClassificationDto) => Promise<void>;
}) {
  const t = useTexts(wishesTexts);
  const plan = verdict.published_plan;
  const available = verdict.already_available;
  return (
    <div className="stack">
      {KNOWN_LANES.has(proposal.lane) && (
        <p className="muted" data-testid="triage-proposal">
          {t.proposal(t.lane(proposal.lane), proposal.confidence)}
        </p>
      )}
      <p role="status" data-testid="triage-reason">
        {/* The runtime's code in this page's words; a code it has none for reads as unknown. */}
        {t.reason(verdict.reason_code)}
        {!verdict.needs_disambiguation && verdict.lane && KNOWN_LANES.has(verdict.lane) ? ` ${t.triagedAs(t.lane(verdict.lane))}` : ""}
      </p>
      {verdict.needs_disambiguation && (
        <fieldset className="stack" data-testid="triage-choices">
          <legend>{t.whichLane}</legend>
          {LANE_CHOICES.map((choice) => (
            <Button
              key={`${choice.lane}-${choice.subroute ?? ""}`}
              disabled={busy}
              onClick={() => void onChoose(chosenProposal(choice))}
            >
              {t.choice(choice.lane, choice.subroute)}
            </Button>
          ))}
        </fieldset>
      )}
      {plan && (
        <div data-testid="triage-plan">
          <strong>{t.plan}</strong>: {plan.title}
          {knownDifficulty(plan.difficulty) && <span className="muted"> · {knownDifficulty(plan.difficulty)}</span>}
          <p>{plan.public_plan_block}</p>
        </div>
      )}
      {available && (
        <p data-testid="triage-available">
          {t.alreadyAvailable(available.display_name)} <a href="/connect/">{t.openConnect}</a>
        </p>
      )}
    </div>
  );
}
