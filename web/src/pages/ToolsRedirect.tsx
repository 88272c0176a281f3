import { useEffect } from "react";
import { useTexts } from "../i18n/locale";
import { useRouter } from "../routing/router";
import { pageTexts } from "./page-texts";

/** The old tools page now lives on Connect. */
export default function ToolsRedirect() {
  const p = useTexts(pageTexts);
  const { navigate } = useRouter();
  useEffect(() => navigate("/connect/", { replace: true }), [navigate]);
  return <p role="status">{p.toolsMoved}</p>;
}
