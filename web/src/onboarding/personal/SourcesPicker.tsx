import { useState } from "react";
import { Button } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { track } from "../../lib/analytics";
import { orderPicker, type SourceHint, type SourceId } from "./model";
import { personalTexts, sourceLabelTexts, sourcePlaces } from "./texts";

/** "Where does your life actually happen?": the member's map of sources, hinted ones first. */
export function SourcesPicker({
  hints,
  onMap,
  onSkip,
  onEverything,
}: {
  hints: SourceHint[];
  onMap: (picks: SourceId[]) => void;
  onSkip: () => void;
  onEverything: () => void;
}) {
  const t = useTexts(personalTexts);
  const sourceLabels = useTexts(sourceLabelTexts);
  const c = useTexts(common);
  const places = useTexts(sourcePlaces);
  const [picks, setPicks] = useState<SourceId[]>([]);
  return (
    <div className="stack">
      <h1>{t.pickerTitle}</h1>
      <div className="choice-grid">
        {orderPicker(hints).map((source) => {
          const order = picks.indexOf(source.id);
          const hint = hints.find((h) => h.source === source.id);
          return (
            <button
              key={source.id}
              type="button"
              className={`choice-card${order >= 0 ? " chosen" : ""}`}
              aria-pressed={order >= 0}
              onClick={() => setPicks(order >= 0 ? picks.filter((p) => p !== source.id) : [...picks, source.id])}
            >
              {order >= 0 && <span className="pick-order">{order + 1}</span>}
              <strong>{sourceLabels[source.id]}</strong>
              <span className="muted">{places[source.id]}</span>
              {hint && <span className="hint">{hint.reason}</span>}
              {!source.connectable && <span className="badge">{t.comingSoon}</span>}
              {source.personalOnly && <span className="muted">{t.personalOnly}</span>}
            </button>
          );
        })}
      </div>
      <div className="row">
        <Button
          kind="primary"
          disabled={picks.length === 0}
          onClick={() => {
            track("personal_onboarding_sources_mapped", { count: picks.length });
            onMap(picks);
          }}
        >
          {t.thatsMyMap}
        </Button>
        <Button kind="ghost" onClick={onSkip}>
          {c.skipForNow}
        </Button>
        <button type="button" className="link-button" onClick={onEverything}>
          {t.setUpEverything}
        </button>
      </div>
    </div>
  );
}
