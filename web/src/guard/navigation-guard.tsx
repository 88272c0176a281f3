import { createContext, useContext, useEffect, useMemo, useRef, type ReactNode } from "react";
import { currentLanguage } from "../i18n/locale";
import { isInPageLinkClick } from "../routing/router";
import { historyTracker } from "./history";
import { tellWindowUnsaved, type UnsavedState } from "./window-unsaved";

// Pages with unsaved work register a guard; every way out of the page (a link, back/forward, a
// programmatic route change, closing or reloading the window) asks first.

export const DEFAULT_GUARD_MESSAGE = {
  en: "You have unsaved changes. Leave this page and discard them?",
  es: "Tienes cambios sin guardar. ¿Salir de esta página y descartarlos?",
} as const;

/** What closing the window would lose, when no guard says it in its own words. */
export const DEFAULT_LOST_MESSAGE = {
  en: "The changes you have not saved will be lost.",
  es: "Se perderán los cambios que no has guardado.",
} as const;

/**
 * How far a guard reaches: "leave" guards every way out of the page; "close" only the window's
 * closing or reloading, for work the page keeps itself while the member moves around inside it.
 */
export interface GuardOptions {
  /** What closing the window would lose, in the page's words. */
  lost?: string;
  reach?: "leave" | "close";
}

export interface GuardReading {
  dirty: boolean;
  revision: number;
}

export interface GuardSnapshot {
  revision: number;
  guards: { id: string; dirty: boolean; revision: number }[];
}

interface GuardEntry {
  message: string;
  read: () => GuardReading;
  options: GuardOptions;
}

export class GuardRegistry {
  private readonly guards = new Map<string, GuardEntry>();
  private revision = 0;
  private pendingUnload: GuardSnapshot | null = null;
  /** Hears what closing now would lose, each time a guard comes, goes or changes. */
  onUnsaved: ((state: UnsavedState) => void) | null = null;

  constructor(
    private readonly confirm: (message: string) => boolean,
    private readonly defaultMessage: () => string = () => DEFAULT_GUARD_MESSAGE[currentLanguage()],
    private readonly defaultLost: () => string = () => DEFAULT_LOST_MESSAGE[currentLanguage()],
  ) {}

  register(id: string, message: string, read: () => GuardReading, options: GuardOptions = {}): () => void {
    const entry = { message, read, options };
    this.guards.set(id, entry);
    this.revision += 1;
    this.changed();
    return () => {
      if (this.guards.get(id) !== entry) return;
      this.guards.delete(id);
      this.revision += 1;
      this.changed();
    };
  }

  /** A guard's state may have changed: whoever listens hears what closing would lose now. */
  changed(): void {
    const dirty = this.anyDirty();
    this.onUnsaved?.({ dirty, lost: dirty ? this.lostOnClose() : "" });
  }

  snapshot(): GuardSnapshot {
    return {
      revision: this.revision,
      guards: [...this.guards].map(([id, entry]) => ({ id, ...this.reading(entry) })),
    };
  }

  private reading(entry: GuardEntry): GuardReading {
    try {
      const { dirty, revision } = entry.read();
      return { dirty, revision };
    } catch {
      // A guard that cannot tell is treated as holding unsaved work.
      return { dirty: true, revision: -1 };
    }
  }

  private dirtyEntries(reach: "leave" | "close"): GuardEntry[] {
    return [...this.guards.values()].filter(
      (entry) => (reach === "close" || (entry.options.reach ?? "leave") === "leave") && this.reading(entry).dirty,
    );
  }

  anyDirty(): boolean {
    return this.dirtyEntries("close").length > 0;
  }

  /** What closing the window now would lose, said to the member when the window asks. */
  lostOnClose(): string {
    const dirty = this.dirtyEntries("close");
    return dirty.length === 1 && dirty[0].options.lost ? dirty[0].options.lost : this.defaultLost();
  }

  confirmNavigation(): boolean {
    const dirty = this.dirtyEntries("leave");
    if (dirty.length === 0) return true;
    return this.confirm(dirty.length === 1 ? dirty[0].message : this.defaultMessage());
  }

  attemptNavigation(action: (snapshot: GuardSnapshot) => void): boolean {
    if (!this.confirmNavigation()) return false;
    action(this.snapshot());
    return true;
  }

  matches(snapshot: GuardSnapshot): boolean {
    const now = this.snapshot();
    if (now.revision !== snapshot.revision || now.guards.length !== snapshot.guards.length) return false;
    return now.guards.every((guard, i) => {
      const then = snapshot.guards[i];
      return guard.id === then.id && guard.dirty === then.dirty && guard.revision === then.revision;
    });
  }

  confirmNavigationAfter(snapshot: GuardSnapshot): GuardSnapshot | null {
    if (this.matches(snapshot)) return this.snapshot();
    return this.confirmNavigation() ? this.snapshot() : null;
  }

  allowNextUnload(snapshot: GuardSnapshot, action: () => unknown): void {
    this.pendingUnload = snapshot;
    const clear = () => {
      if (this.pendingUnload === snapshot) this.pendingUnload = null;
    };
    let outcome: unknown;
    try {
      outcome = action();
    } catch (e) {
      clear();
      throw e;
    }
    if (outcome instanceof Promise) outcome.then(clear, clear);
    else setTimeout(clear, 0);
  }

  /** Whether a page unload must be stopped with the leave-page prompt. */
  blocksUnload(): boolean {
    if (!this.anyDirty()) return false;
    return !(this.pendingUnload && this.matches(this.pendingUnload));
  }
}

export interface NavigationGuard {
  register: (id: string, message: string, read: () => GuardReading, options?: GuardOptions) => () => void;
  /** A registered guard's state changed. */
  changed: () => void;
  confirmNavigation: () => boolean;
  attemptNavigation: (action: (snapshot: GuardSnapshot) => void) => boolean;
  confirmNavigationAfter: (snapshot: GuardSnapshot) => GuardSnapshot | null;
  allowNextUnload: (snapshot: GuardSnapshot, action: () => unknown) => void;
}

const GuardContext = createContext<NavigationGuard | null>(null);

export function NavigationGuardProvider({
  children,
  confirm,
}: {
  children: ReactNode;
  /** The question asked before leaving unsaved work; the webview's confirm dialog by default. */
  confirm?: (message: string) => boolean;
}) {
  const confirmRef = useRef(confirm);
  confirmRef.current = confirm;
  const registry = useMemo(
    () => new GuardRegistry((message) => (confirmRef.current ?? ((m) => window.confirm(m)))(message)),
    [],
  );

  useEffect(() => {
    registry.onUnsaved = tellWindowUnsaved;
    registry.changed();
    const tracker = historyTracker();
    tracker.setDecider(() => registry.confirmNavigation());

    const onClick = (event: MouseEvent) => {
      if (event.button !== (event.type === "auxclick" ? 1 : 0)) return;
      const link = isInPageLinkClick(event);
      if (!link) return;
      const url = new URL(link.href, window.location.href);
      if (url.pathname === window.location.pathname && url.search === window.location.search) return;
      if (!registry.confirmNavigation()) {
        event.preventDefault();
        event.stopPropagation();
      }
    };
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (!registry.blocksUnload()) return;
      event.preventDefault();
      // The window's own question says this; a browser keeps its fixed words.
      event.returnValue = registry.lostOnClose();
    };
    document.addEventListener("click", onClick, true);
    document.addEventListener("auxclick", onClick, true);
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => {
      registry.onUnsaved = null;
      tracker.setDecider(null);
      document.removeEventListener("click", onClick, true);
      document.removeEventListener("auxclick", onClick, true);
      window.removeEventListener("beforeunload", onBeforeUnload);
    };
  }, [registry]);

  const value = useMemo<NavigationGuard>(
    () => ({
      register: (id, message, read, options) => registry.register(id, message, read, options),
      changed: () => registry.changed(),
      confirmNavigation: () => registry.confirmNavigation(),
      attemptNavigation: (action) => registry.attemptNavigation(action),
      confirmNavigationAfter: (snapshot) => registry.confirmNavigationAfter(snapshot),
      allowNextUnload: (snapshot, action) => registry.allowNextUnload(snapshot, action),
    }),
    [registry],
  );
  return <GuardContext.Provider value={value}>{children}</GuardContext.Provider>;
}

export function useNavigationGuard(): NavigationGuard {
  const guard = useContext(GuardContext);
  if (!guard) throw new Error("useNavigationGuard() called outside <NavigationGuardProvider>");
  return guard;
}

/** Registers the page's dirty state for as long as it is mounted. */
export function useUnsavedChangesGuard(id: string, dirty: boolean, message?: string, revision = 0, lost?: string): void {
  const { register, changed } = useNavigationGuard();
  const state = useRef({ dirty, revision });
  state.current = { dirty, revision };
  useEffect(
    () => register(id, message ?? DEFAULT_GUARD_MESSAGE[currentLanguage()], () => state.current, { lost }),
    [register, id, message, lost],
  );
  useEffect(changed, [changed, dirty]);
}

/**
 * Work the page keeps while the member moves around in it but that closing the window loses: only
 * the close (or a reload) asks, saying `lost`.
 */
export function useCloseGuard(id: string, dirty: boolean, lost: string): void {
  const { register, changed } = useNavigationGuard();
  const state = useRef({ dirty, revision: 0 });
  state.current = { dirty, revision: 0 };
  useEffect(
    () => register(id, DEFAULT_GUARD_MESSAGE[currentLanguage()], () => state.current, { lost, reach: "close" }),
    [register, id, lost],
  );
  useEffect(changed, [changed, dirty]);
}
