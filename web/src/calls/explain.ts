import { common } from "../i18n/common";
import { useTexts } from "../i18n/locale";
import { isCommandNotFound } from "../lib/ipc";
import { refusalCode } from "./refusals";
import { refusalTexts } from "./texts";

/** Words for a refusal of a calls command; a command this build lacks is told as such, never raw. */
export function useExplain(): (error: string) => string {
  const t = useTexts(refusalTexts);
  const c = useTexts(common);
  return (error) => (isCommandNotFound(error) ? c.notInThisVersion : t.refusal(refusalCode(error)));
}
