import { useRouter } from "../routing/router";
import { useScope } from "./scope";

/**
 * The one way into a private workspace that is not turned on yet: its own Home, where its
 * activation card is. Every page that offers to set one up leads there.
 */
export function usePrivateWayIn(): () => Promise<void> {
  const { scopes, setCurrent } = useScope();
  const { navigate } = useRouter();
  return async () => {
    const placeholder = scopes.find((s) => s.type === "personal" && !s.provisioned) ?? null;
    if (placeholder) await setCurrent(placeholder.id).catch(() => false);
    navigate("/");
  };
}
