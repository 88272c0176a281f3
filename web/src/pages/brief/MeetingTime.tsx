import { useLocale } from "../../i18n/locale";

/** A meeting's start and end in the member's clock; a stamp that does not parse is shown as sent. */
export function MeetingTime({ start, end, allDay = false, allDayText }: { start: string; end: string; allDay?: boolean; allDayText?: string }) {
  const { language } = useLocale();
  if (allDay) return <span className="muted">{allDayText}</span>;
  const format = (stamp: string) => {
    const at = new Date(stamp);
    return Number.isNaN(at.getTime()) ? stamp : at.toLocaleTimeString(language, { hour: "2-digit", minute: "2-digit" });
  };
  return (
    <span className="muted">
      {format(start)}–{format(end)}
    </span>
  );
}
