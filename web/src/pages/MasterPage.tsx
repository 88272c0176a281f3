import { useState } from "react";
import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { useScope } from "../shell/scope";
import { LiveActivity } from "./master/LiveActivity";
import { MasterBoard } from "./master/MasterBoard";
import { pageTexts } from "./page-texts";

export default function MasterPage() {
  const p = useTexts(pageTexts);
  const { scopes } = useScope();
  // Activity in any workspace on the board reads the board's rankings again.
  const [refresh, setRefresh] = useState(0);
  return (
    <PageFrame title={p.master} description={p.masterDescription}>
      <div className="stack">
        <MasterBoard scopes={scopes} refresh={refresh} />
        <LiveActivity scopes={scopes} onActivity={() => setRefresh((n) => n + 1)} />
      </div>
    </PageFrame>
  );
}
