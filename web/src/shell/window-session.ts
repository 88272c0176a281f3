// What the member unlocked in this window. It lives as long as the window's document, so moving
// to a set-up screen and back does not lock the private workspace again; a reload does.

export const windowSession = {
  launchGateOpened: false,
  unlockedPersonalScopeId: null as string | null,
};

/** Starts a fresh window session (a reload does this by itself). */
export function resetWindowSession(): void {
  windowSession.launchGateOpened = false;
  windowSession.unlockedPersonalScopeId = null;
}
