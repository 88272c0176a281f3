import { Button } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { TIME_RANGES, clampDays } from "./model";
import { personalTexts } from "./texts";

export interface ScopeChoice {
  days: number;
  /** The typed number of days, "" while one of the ranges is chosen. */
  custom: string;
  smart: boolean;
}

/** The wizard's "how much" step: a range of days (or a typed number) and the smart filters. */
export function WizardScope({
  choice,
  onChoice,
  more,
  onMore,
  onContinue,
}: {
  choice: ScopeChoice;
  onChoice: (choice: ScopeChoice) => void;
  more: boolean;
  onMore: () => void;
  onContinue: () => void;
}) {
  const t = useTexts(personalTexts);
  const c = useTexts(common);
  const { days, custom, smart } = choice;
  return (
    <div className="stack">
      <h1>{t.scopeTitle}</h1>
      {TIME_RANGES.map((range) => (
        <label key={range.days} className="choice">
          <input type="radio" name="range" checked={days === range.days && custom === ""} onChange={() => onChoice({ ...choice, days: range.days, custom: "" })} />{" "}
          {t[range.key]}
        </label>
      ))}
      {!more ? (
        <button type="button" className="link-button" onClick={onMore}>
          {t.moreOptions}
        </button>
      ) : (
        <div className="stack">
          <label className="choice">
            <input type="checkbox" checked={smart} onChange={(e) => onChoice({ ...choice, smart: e.target.checked })} /> {t.smartFilters}
          </label>
          <label htmlFor="custom-days">{t.customDays}</label>
          <input
            id="custom-days"
            type="number"
            min={1}
            max={3650}
            value={custom}
            onChange={(e) => {
              const typed = e.target.value;
              onChoice({ ...choice, custom: typed, days: typed !== "" ? clampDays(Number(typed)) : days });
            }}
          />
        </div>
      )}
      <Button kind="primary" onClick={onContinue}>
        {c.continue}
      </Button>
    </div>
  );
}
