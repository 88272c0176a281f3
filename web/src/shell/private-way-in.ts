import { useRouter } from "../routing/router";
import { useScope } from "./scope";
import type { Scope } from "./scope-model";

/** The private workspace's place in the list before it is turned on, if the list holds one. */
export function privatePlaceholder(scopes: readonly Scope[]): Scope | null {
  return scopes.find((s) => s.type === "personal" && !s.provisioned) ?? null;
}

/**
 * The one way into a private workspace that is not turned on yet: its own Home, where its
 * activation card is. Every page that offers to set one up leads there.
 */
export function usePrivateWayIn(): () => Promise<void> {
  const { scopes, setCurrent } = useScope();
  const { navigate } = useRouter();
  return async () => {
    const placeholder = privatePlaceholder(scopes);
    if (placeholder) await setCurrent(placeholder.id).catch(() => false);
    navigate("/");
  };
}
