import { Component, lazy, Suspense, useCallback, useEffect, useState, type ErrorInfo, type ReactNode } from "react";
import { SkipToTask } from "./SkipToTask";
import { desksFor, displayName, PRIMARY_DESK } from "../agents/roster";
import { inDesktopShell } from "../bridge";
import { ExternalLink, Lock, LogIn, LogOut, Menu as MenuIcon, Monitor, Moon, Plus, RotateCw, Settings, Sun, UserRound } from "lucide-react";
import { Button, IconButton } from "../components/ui/Button";
import { Menu, MenuGroup, MenuItem, MenuSeparator } from "../components/ui/Menu";
import { Banner } from "../components/ui/Notice";
import { DeskPortrait } from "../components/ui/Portrait";
import { Spinner } from "../components/ui/Spinner";
import { commands } from "../generated/commands";
import { useNavigationGuard } from "../guard/navigation-guard";
import { useLocale, useTexts } from "../i18n/locale";
import { nextThemePreference, useTheme } from "../i18n/theme";
import { track } from "../lib/analytics";
import { backend, type SignInState } from "../lib/backend";
import { BroadcastEvents, useBroadcast } from "../lib/events";
import { fireAndForget } from "../lib/ipc";
import { links } from "../lib/settings";
import { SessionKeys, StorageKeys, removeRaw, removeStored } from "../lib/storage";
import { PAINTED_MARKER } from "../root/first-paint";
import { useRouter } from "../routing/router";
import { pageTexts } from "../pages/page-texts";
import { CallNotices } from "./CallNotices";
import { frameTexts } from "./frame-texts";
import { UnlockScreen } from "./gates";
import { useOverlays } from "./overlays";
import { PersonalReconnectBanner, PersonalSetupPanel } from "./PersonalRoad";
import { NAV_ENTRIES } from "./nav";
import { NAV_ICONS } from "./nav-icons";
import { useScope, useScopeName } from "./scope";
import { isPersonalPlaceholder, isPrivatePersonal, MASTER_SCOPE_ID, SCOPE_TINTS } from "./scope-model";
import { FailureText } from "../components/FailureText";

// The palette and the add-workspace sheet load the first time they open, so their dialog code is
// not part of the window's first load.
const CommandPalette = lazy(() => import("./CommandPalette").then((m) => ({ default: m.CommandPalette })));
const AddWorkspaceSheet = lazy(() => import("./AddWorkspaceSheet").then((m) => ({ default: m.AddWorkspaceSheet })));

/** The overlays the frame holds, each mounted only while it is open. */
function FrameOverlays() {
  const { paletteOpen, addWorkspaceOpen } = useOverlays();
  return (
    <Suspense fallback={null}>
      {paletteOpen ? <CommandPalette /> : null}
      {addWorkspaceOpen ? <AddWorkspaceSheet /> : null}
    </Suspense>
  );
}

export const SIGN_IN_STATE_INTERVAL_MS = 240_000;

/** Contains a page that throws, so the rest of the frame keeps working. */
export class ContentErrorBoundary extends Component<
  { children: ReactNode; fallback: (reload: () => void) => ReactNode },
  { error: Error | null; attempt: number }
> {
  state = { error: null as Error | null, attempt: 0 };

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    track("desktop_render_crash", { error_class: error?.constructor?.name || error?.name || "Error", boundary: "desktop-shell-content" });
    console.error("[interface] screen failed to render", error, info.componentStack);
  }

  render() {
    if (this.state.error) return this.props.fallback(() => this.setState((s) => ({ error: null, attempt: s.attempt + 1 })));
    return <ContentKey key={this.state.attempt}>{this.props.children}</ContentKey>;
  }
}

function ContentKey({ children }: { children: ReactNode }) {
  return <>{children}</>;
}


function useNavEntries() {
  const { scopes, current } = useScope();
  const hasMaster = scopes.some((s) => s.id === MASTER_SCOPE_ID);
  return NAV_ENTRIES.filter(
    (e) => (e.key !== "master" || hasMaster) && (e.key !== "watercooler" || current?.type === "company"),
  );
}

function isActive(path: string, current: string): boolean {
  const normal = path.length > 1 ? path.replace(/\/$/, "") : path;
  return normal === current || (normal === "/brain" && current === "/memory");
}

function Sidebar({ open, onNavigate }: { open: boolean; onNavigate: () => void }) {
  const t = useTexts(frameTexts);
  const p = useTexts(pageTexts);
  const { language } = useLocale();
  const scopeName = useScopeName();
  const { scopes, current, setCurrent, scopeSwitchPending, scopesStatus } = useScope();
  const { setAddWorkspaceOpen } = useOverlays();
  const { location } = useRouter();
  const [teammates, setTeammates] = useState<string[] | null>(null);
  const entries = useNavEntries();
  const tenantId = current && current.provisioned && current.type !== "master" ? current.id : null;

  const readTeammates = useCallback(() => {
    if (!tenantId || !inDesktopShell()) {
      setTeammates(null);
      return () => {};
    }
    let live = true;
    backend
      .teamMyTeammates(tenantId)
      .then((answer) => {
        if (live) setTeammates(answer.status === "ok" ? answer.data : null);
      })
      .catch(() => {
        if (live) setTeammates(null);
      });
    return () => {
      live = false;
    };
  }, [tenantId]);

  useEffect(() => {
    const stop = readTeammates();
    const onFocus = () => readTeammates();
    window.addEventListener("focus", onFocus);
    return () => {
      stop();
      window.removeEventListener("focus", onFocus);
    };
  }, [readTeammates]);
  useBroadcast(BroadcastEvents.teammatesChanged, () => readTeammates());

  // The seat's teammates narrow the desks; null means every desk of the workspace.
  const desks = desksFor(current).filter((d) => d.slug === PRIMARY_DESK || teammates === null || teammates.includes(d.slug));

  return (
    <nav
      id="shell-sidebar"
      className={`sidebar${open ? " sidebar-open" : ""}`}
      aria-label={t.navigation}
      // A link chosen from the menu closes it, also when it names the page already open (no route change follows).
      onClick={(e) => {
        if ((e.target as HTMLElement).closest("a[href]")) onNavigate();
      }}
    >
      <div className="sidebar-brand">
        <span className="brand-mark" aria-hidden="true" /> Velmoria
      </div>
      <div className="sidebar-scope">
        <label htmlFor="scope-select">{t.workspace}</label>
        {scopesStatus === "loading" ? (
          <div className="skeleton-line" style={{ width: "100%", height: "2rem" }} aria-busy="true" />
        ) : (
          <div className="scope-row">
            <select
              id="scope-select"
              value={current?.id ?? ""}
              onChange={(e) => void setCurrent(e.target.value)}
              disabled={scopes.length === 0}
            >
              {scopes.map((s) => (
                <option key={s.id} value={s.id}>
                  {scopeName(s)}
                </option>
              ))}
            </select>
            {scopeSwitchPending && <Spinner />}
          </div>
        )}
        <button type="button" className="link-button" onClick={() => setAddWorkspaceOpen(true)}>
          <Plus size={14} aria-hidden="true" /> {t.addWorkspace}
        </button>
      </div>
      <ul className="nav-list">
        {entries.map((e) => {
          const Icon = NAV_ICONS[e.key];
          return (
            <li key={e.path}>
              <a href={e.path} aria-current={isActive(e.path, location.pathname) ? "page" : undefined}>
                <Icon className="nav-icon" size={18} aria-hidden="true" />
                <span className="nav-label">{p[e.key]}</span>
              </a>
            </li>
          );
        })}
      </ul>
      <h2 className="nav-heading">{t.desks}</h2>
      <ul className="nav-list">
        {desks.map((d) => (
          <li key={d.slug}>
            <a href={`/agents/${d.slug}/`} aria-current={location.pathname === `/agents/${d.slug}` ? "page" : undefined}>
              <DeskPortrait desk={d} size="xsmall" />
              <span className="nav-label">{displayName(d, language)}</span>
            </a>
          </li>
        ))}
      </ul>
    </nav>
  );
}

function ProfileMenu({ signInState }: { signInState: SignInState | null }) {
  const t = useTexts(frameTexts);
  const guard = useNavigationGuard();
  const { navigate } = useRouter();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const help = [
    { label: t.helpDocs, url: links.docs, id: "docs" },
    { label: t.helpCommunity, url: links.community, id: "community" },
    { label: t.helpSupport, url: links.support, id: "support" },
    { label: t.helpCustomSetup, url: links.customSetup, id: "custom_setup" },
  ].filter((h) => h.url);

  const signOut = async () => {
    setBusy(true);
    setError(null);
    const answer = await backend.authSignOut().catch(() => ({ status: "error" as const, error: "" }));
    setBusy(false);
    if (answer.status !== "ok") {
      setError(t.signOutFailed);
      return;
    }
    removeStored(StorageKeys.displayName);
    removeRaw(SessionKeys.arrivedScope, "session");
    guard.attemptNavigation((snapshot) => guard.allowNextUnload(snapshot, () => window.location.assign("/")));
  };

  return (
    <div className="menu">
      <Menu label={t.profile} icon={<UserRound size={18} aria-hidden="true" />}>
        <MenuItem icon={<Settings size={16} aria-hidden="true" />} onSelect={() => navigate("/settings/")}>
          {t.settings}
        </MenuItem>
        {help.length > 0 && (
          <>
            <MenuSeparator />
            <MenuGroup label={t.getHelp}>
              {help.map((h) => (
                <MenuItem
                  key={h.id}
                  icon={<ExternalLink size={16} aria-hidden="true" />}
                  onSelect={() => {
                    track("help_panel_item_clicked", { item: h.id });
                    fireAndForget(() => commands.openExternalUrl(h.url));
                  }}
                >
                  {h.label}
                </MenuItem>
              ))}
            </MenuGroup>
          </>
        )}
        <MenuSeparator />
        {signInState === "lapsed" ? (
          <MenuItem icon={<LogIn size={16} aria-hidden="true" />} onSelect={() => navigate("/onboarding/sign-in/")}>
            {t.signIn}
          </MenuItem>
        ) : (
          <MenuItem icon={<LogOut size={16} aria-hidden="true" />} disabled={busy} onSelect={() => void signOut()}>
            {t.signOut}
          </MenuItem>
        )}
      </Menu>
      {error && (
        <p className="field-error" role="alert">
          <FailureText text={error} />
        </p>
      )}
    </div>
  );
}

/** Reads whether the company sign-in is still current; a later "unknown" keeps what was known. */
function useSignInState(active: boolean): SignInState | null {
  const [state, setState] = useState<SignInState | null>(null);
  useEffect(() => {
    if (!active || !inDesktopShell()) return;
    let live = true;
    const read = () =>
      backend
        .authSignInState()
        .then((answer) => {
          if (!live || answer.status !== "ok") return;
          setState((known) => (answer.data === "unknown" && known !== null ? known : answer.data));
        })
        .catch(() => {});
    void read();
    const interval = setInterval(read, SIGN_IN_STATE_INTERVAL_MS);
    window.addEventListener("focus", read);
    return () => {
      live = false;
      clearInterval(interval);
      window.removeEventListener("focus", read);
    };
  }, [active]);
  return active ? state : null;
}

function TopBar({
  signInState,
  menuOpen,
  onMenu,
}: {
  signInState: SignInState | null;
  menuOpen: boolean;
  onMenu: () => void;
}) {
  const t = useTexts(frameTexts);
  const { current, personalUnlocked, lockPersonal } = useScope();
  const scopeName = useScopeName();
  const { preference, setPreference } = useTheme();
  const themeName = { light: t.themeLight, dark: t.themeDark, system: t.themeSystem }[preference];
  const ThemeIcon = { light: Sun, dark: Moon, system: Monitor }[preference];
  return (
    <header className="topbar">
      {/* Shown only where the window is too narrow for the sidebar beside the page. */}
      <Button
        kind="quiet"
        className="sidebar-toggle"
        aria-controls="shell-sidebar"
        aria-expanded={menuOpen}
        onClick={onMenu}
        icon={<MenuIcon size={18} aria-hidden="true" />}
      >
        {t.openMenu}
      </Button>
      <div className="topbar-slot">{current && scopeName(current)}</div>
      <div className="topbar-actions">
        {isPrivatePersonal(current) && personalUnlocked && (
          <IconButton onClick={() => lockPersonal("manual_lock")} label={t.lock} icon={<Lock size={18} aria-hidden="true" />} />
        )}
        <Button
          kind="quiet"
          onClick={() => setPreference(nextThemePreference(preference))}
          aria-label={t.theme(themeName)}
          icon={<ThemeIcon size={18} aria-hidden="true" />}
        >
          {t.theme(themeName)}
        </Button>
        <ProfileMenu signInState={signInState} />
      </div>
    </header>
  );
}

function ScopeFailureCard() {
  const t = useTexts(frameTexts);
  const { scopeConnectFailure, scopeConnectRetrying, retryScopeConnect, scopesStatus } = useScope();
  if (scopeConnectFailure) {
    return (
      <Banner
        title={t.scopeFailedTitle}
        tone="warning"
        actions={
          <Button icon={<RotateCw size={16} aria-hidden="true" />} busy={scopeConnectRetrying} onClick={() => void retryScopeConnect()}>
            {t.retry}
          </Button>
        }
      >
        <p>{scopeConnectFailure.notProvisioned ? t.scopeNotProvisioned : t.scopeTemporary}</p>
        <p>{scopeConnectFailure.notProvisioned ? t.scopeNotProvisionedHint : t.scopeTemporaryHint}</p>
      </Banner>
    );
  }
  if (scopesStatus === "failed" && inDesktopShell()) return <Banner title={t.scopesFailed} tone="warning" />;
  return null;
}

function WorkspaceHotkeys() {
  const { scopes, setCurrent } = useScope();
  const { navigate } = useRouter();
  const { setPaletteOpen } = useOverlays();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = e.metaKey || e.ctrlKey;
      if (!mod) return;
      if (!e.shiftKey && e.key.toLowerCase() === "k") {
        e.preventDefault();
        setPaletteOpen(true);
        return;
      }
      if (!e.shiftKey) return;
      const digit = /^Digit([0-9])$/.exec(e.code)?.[1];
      if (digit === undefined) return;
      if (digit === "0") {
        if (!scopes.some((s) => s.id === MASTER_SCOPE_ID)) return;
        e.preventDefault();
        void setCurrent(MASTER_SCOPE_ID);
        navigate("/master/");
        return;
      }
      const target = scopes.filter((s) => s.id !== MASTER_SCOPE_ID)[Number(digit) - 1];
      if (!target) return;
      e.preventDefault();
      void setCurrent(target.id);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [scopes, setCurrent, navigate, setPaletteOpen]);
  return null;
}

/** The frame around every shell page. */
export function ShellFrame({ children }: { children: ReactNode }) {
  const t = useTexts(frameTexts);
  const { current, personalUnlocked, unlockedPersonalScopeId } = useScope();
  const { location } = useRouter();
  const signInState = useSignInState(current?.type === "company");
  const relocked = isPrivatePersonal(current) && !(personalUnlocked && unlockedPersonalScopeId === current?.id);
  const tint = SCOPE_TINTS[current?.type ?? "company"];
  // The narrow window's sidebar: closed again on every move and on Escape.
  const [menuOpen, setMenuOpen] = useState(false);
  useEffect(() => setMenuOpen(false), [location.pathname]);
  useEffect(() => {
    if (!menuOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setMenuOpen(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [menuOpen]);

  return (
    <div className="shell" style={{ ["--scope-tint" as string]: tint }} {...{ [PAINTED_MARKER]: "" }}>
      <SkipToTask />
      <Sidebar open={menuOpen} onNavigate={() => setMenuOpen(false)} />
      {menuOpen && <div className="sidebar-backdrop" aria-hidden="true" onClick={() => setMenuOpen(false)} />}
      <div className="shell-main">
        <TopBar signInState={signInState} menuOpen={menuOpen} onMenu={() => setMenuOpen(!menuOpen)} />
        {signInState === "lapsed" && (
          <p className="lapsed-line" role="status">
            {t.lapsed} <a href="/onboarding/sign-in/">{t.signIn}</a>
          </p>
        )}
        <ScopeFailureCard />
        {current?.type === "personal" && current.provisioned && !relocked && (
          <PersonalReconnectBanner key={current.id} scopeId={current.id} />
        )}
        <main className="shell-content" id="content">
          {relocked && current ? (
            <UnlockScreen scopeId={current.id} relock />
          ) : isPersonalPlaceholder(current) && location.pathname !== "/" ? (
            <PersonalSetupPanel />
          ) : (
            <ContentErrorBoundary
              key={location.pathname}
              fallback={(reload) => (
                <div className="error-box" role="alert">
                  <p>{t.screenBroke}</p>
                  <Button onClick={reload}>{t.reload}</Button>
                </div>
              )}
            >
              {/* Home of a private workspace not turned on yet: its activation card, and above it only a brain to reconnect or open here. */}
              {isPersonalPlaceholder(current) ? <PersonalSetupPanel besideActivation /> : null}
              {children}
            </ContentErrorBoundary>
          )}
        </main>
      </div>
      <FrameOverlays />
      <WorkspaceHotkeys />
      <CallNotices />
    </div>
  );
}
