import { useEffect } from "react";
import { useTexts } from "../i18n/locale";
import { useRouter } from "../routing/router";
import { connectPartId } from "./connect/connect-parts";
import { pageTexts } from "./page-texts";

/** The old tools page is now Connect's part for tools. */
export default function ToolsRedirect() {
  const p = useTexts(pageTexts);
  const { navigate } = useRouter();
  useEffect(() => navigate(`/connect/#${connectPartId("tools")}`, { replace: true }), [navigate]);
  return <p role="status">{p.toolsMoved}</p>;
}
