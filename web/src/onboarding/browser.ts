import { commands } from "../generated/commands";

/** Opens an outside page in the member's browser; a refused or failed hand-over answers false. */
export async function openInBrowser(url: string): Promise<boolean> {
  try {
    return (await commands.openExternalUrl(url)).status === "ok";
  } catch {
    return false;
  }
}
