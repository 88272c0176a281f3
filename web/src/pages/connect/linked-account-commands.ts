import { commands as generated, type ClaudeAccountStatus, type ClaudeAccountView, type ClaudeCliStatus, type CliAccountStatus, type CliAccountView, type CliLoginBegin, type CliProviderStatus, type LoginBeginResponse, type PendingLoginMode, type Result } from "../../generated/commands";
import { fireAndForget } from "../../lib/ipc";
import type { GrantCommands } from "./AccountGrantMatrix";

export type R<T> = Promise<Result<T, string>>;
/** Runs one change of the panel: busy meanwhile, its refusal shown, its answer handed on. */
export type Act = <T>(run: () => R<T>, onOk: (data: T) => void) => Promise<void>;

/** One linked account row; both providers' back ends answer the same record. */
export type LinkedAccountView = ClaudeAccountView | CliAccountView;
/** A live check of one account: "logged_in", "session_expired", or (Claude only) "unverified". */
type AccountStatusProbe = ClaudeAccountStatus | CliAccountStatus;
export type SignInBegin = LoginBeginResponse | CliLoginBegin;
export type ProgramPresence = ClaudeCliStatus | CliProviderStatus;

/** One step of a sign-in as the panel acts on it, whatever the provider's own answer looks like. */
export type FlowStep =
  | { kind: "wait"; delayMs?: number; phase?: "preparing" | "completing" }
  | { kind: "linked" }
  | { kind: "attention"; message: string }
  | { kind: "failed"; message: string }
  | { kind: "cleanup"; message: string };

export interface AdoptedLogin {
  loginId: string;
  mode: PendingLoginMode;
  authorizeUrl: string;
}

/** What one provider's panel can do; the optional members are the provider's extras. */
export interface LinkedAccountCommands {
  cliStatus: () => R<ProgramPresence>;
  recheckCli?: () => R<ProgramPresence>;
  list: (tenantId: string) => R<LinkedAccountView[]>;
  refresh: (tenantId: string, id: string) => R<AccountStatusProbe>;
  acknowledgeDrift: (tenantId: string, id: string) => R<null>;
  reorder: (tenantId: string, orderedIds: string[]) => R<LinkedAccountView[]>;
  remove: (tenantId: string, id: string) => R<LinkedAccountView[]>;
  loginBegin: (tenantId: string, label: string) => R<SignInBegin>;
  loginPoll: (tenantId: string, loginId: string) => R<FlowStep>;
  loginCancel: (tenantId: string, loginId: string) => R<null>;
  loginComplete?: (tenantId: string, loginId: string, code: string) => R<FlowStep>;
  reauthBegin?: (tenantId: string, id: string) => R<SignInBegin>;
  pendingLogin?: (tenantId: string) => R<AdoptedLogin | null>;
  relabel?: (tenantId: string, id: string, label: string) => R<LinkedAccountView[]>;
  grants: GrantCommands;
}

export function openExternal(url: string) {
  fireAndForget(() => generated.openExternalUrl(url));
}
