import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { useScope } from "../shell/scope";
import { Academy } from "./academy/Academy";
import { pageTexts } from "./page-texts";

export default function AcademyPage() {
  const p = useTexts(pageTexts);
  const { current } = useScope();
  const tenantId = current?.type === "company" && current.provisioned ? current.id : null;
  return (
    <PageFrame title={p.academy} description={p.academyDescription}>
      <Academy key={tenantId ?? "none"} tenantId={tenantId} />
    </PageFrame>
  );
}
