import { isNoFreeConnectionFailure, isTimedOutFailure, useDescribeFailure, type Failure } from "../../lib/failure";
import { useTexts } from "../../i18n/locale";
import { threadsTexts } from "./threads-texts";

/**
 * How a run's ending reads: a call to the workspace's service that answered too late is a slow
 * service, not one out of reach, and a call that found no free connection says that; the run says so; anything else as the page's failures read.
 */
export function useRunEnding(): (text: string) => Failure {
  const describe = useDescribeFailure();
  const t = useTexts(threadsTexts);
  return (text) => {
    if (isNoFreeConnectionFailure(text)) return { sentence: t.runNoFreeConnection, details: text.trim() };
    return isTimedOutFailure(text) ? { sentence: t.runTooSlow, details: text.trim() } : describe(text);
  };
}
