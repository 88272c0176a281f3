import { Card } from "../../components/ui";
import { useTexts } from "../../i18n/locale";
import { teamTexts } from "./texts";

/** The roadmap's card when it cannot show: outside the desktop app, or with no company chosen. */
export function RoadmapNotice({ text }: { text: string }) {
  const t = useTexts(teamTexts);
  return (
    <Card title={t.roadmap}>
      <p className="muted">{text}</p>
    </Card>
  );
}
