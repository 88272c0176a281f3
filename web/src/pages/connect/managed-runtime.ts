import { commands } from "../../generated/commands";
import { errorText } from "../../lib/ipc";
import type { toolServerTexts } from "./tool-server-texts";

type Texts = (typeof toolServerTexts)["en"];

// A server started through `uvx` runs on the application's own Python, which may have to be
// downloaded first: that step is taken on its own so a network failure is never read as the
// server being broken.

/** Whether the command is the application's own `uvx`, which needs the managed Python. */
export function needsManagedRuntime(command: string): boolean {
  // A whole command line typed in Command names its program first.
  return command.trim().split(/\s+/)[0] === "uvx";
}

const KIND_PREFIX = /^[a-z ]+ error: /;
const DOWNLOAD_FAILED = "Could not download the Python runtime Velmoria needs to run this connector: ";

/** The member's sentence for a failed preparation, with what to do next. */
export function prepareFailure(error: string, t: Texts): string {
  const text = error.trim().replace(KIND_PREFIX, "");
  if (text.startsWith(DOWNLOAD_FAILED)) return t.prepareDownloadFailed(text.slice(DOWNLOAD_FAILED.length).trim());
  if (text.startsWith("the bundled Python runtime (uv/uvx) is missing")) return t.prepareMissing;
  if (text.startsWith("Velmoria could not find this computer's app-data folder")) return t.prepareNoAppData;
  if (text.startsWith("the Python runtime's folder path is not valid UTF-8")) return t.prepareBadPath;
  return t.prepareFailed;
}

/** Makes sure the managed Python is there; null once it is, else the sentence to show. */
export async function prepareManagedRuntime(t: Texts): Promise<string | null> {
  try {
    const answer = await commands.mcpPrepareManagedRuntime();
    if (answer.status === "error") return prepareFailure(answer.error, t);
    return answer.data.ready ? null : t.prepareFailed;
  } catch (e) {
    return prepareFailure(errorText(e), t);
  }
}
