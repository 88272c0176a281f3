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
    if (isTimedOutFailure(text)) return { sentence: t.runTooSlow, details: text.trim() };
    const said = describe(text);
    return { ...said, sentence: capitalised(said.sentence) };
  };
}

/** The back end may start its sentence in lower case ("this run was pinned…"); a sentence starts with a capital. */
function capitalised(sentence: string): string {
  return /^[a-z][a-z ]/.test(sentence) ? sentence[0].toUpperCase() + sentence.slice(1) : sentence;
}
