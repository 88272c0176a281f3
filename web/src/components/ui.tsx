import type { ButtonHTMLAttributes, InputHTMLAttributes, ReactNode } from "react";
import { useTexts } from "../i18n/locale";
import { useDescribeFailure } from "../lib/failure";
import { failureTexts } from "../lib/failure-texts";
import { isCommandNotFound } from "../lib/ipc";

// The small set of building blocks every surface shares; the look lives in styles/app.css.

type ButtonKind = "primary" | "secondary" | "ghost" | "danger";

export function Button({
  kind = "secondary",
  busy = false,
  className,
  children,
  disabled,
  type = "button",
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { kind?: ButtonKind; busy?: boolean }) {
  return (
    <button
      type={type}
      className={`btn btn-${kind}${className ? ` ${className}` : ""}`}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
      {...rest}
    >
      {busy && <span className="spinner spinner-inline" aria-hidden="true" />}
      {children}
    </button>
  );
}

export function Card({ title, children, className }: { title?: ReactNode; children?: ReactNode; className?: string }) {
  return (
    <section className={`card${className ? ` ${className}` : ""}`}>
      {title && <h2 className="card-title">{title}</h2>}
      {children}
    </section>
  );
}

/** One notice of the root layer or a page: title, description, actions. */
export function Banner({
  title,
  children,
  actions,
  tone = "info",
  role,
}: {
  title: ReactNode;
  children?: ReactNode;
  actions?: ReactNode;
  tone?: "info" | "warning" | "alert";
  role?: "status" | "alert";
}) {
  return (
    <div className={`banner banner-${tone}`} role={role ?? (tone === "alert" ? "alert" : "status")}>
      <div className="banner-body">
        <strong className="banner-title">{title}</strong>
        {children && <div className="banner-text">{children}</div>}
      </div>
      {actions && <div className="banner-actions">{actions}</div>}
    </div>
  );
}

/**
 * A failed read or action, with a retry. The back end's raw text becomes a sentence with its way
 * forward (kept collapsed for support); a command this build does not carry yet cannot be retried.
 */
export function ErrorMessage({ text, onRetry, retryLabel }: { text: string; onRetry?: () => void; retryLabel: string }) {
  const f = useTexts(failureTexts);
  const failure = useDescribeFailure()(text);
  const missing = isCommandNotFound(text);
  return (
    <div className="error-box" role="alert">
      <p>{failure.sentence}</p>
      {failure.details && (
        <details className="error-details">
          <summary>{f.details}</summary>
          <code>{failure.details}</code>
        </details>
      )}
      {onRetry && !missing && (
        <Button kind="secondary" onClick={onRetry}>
          {retryLabel}
        </Button>
      )}
    </div>
  );
}

export function Skeleton({ lines = 3, label }: { lines?: number; label?: string }) {
  return (
    <div className="skeleton" aria-busy="true" aria-label={label}>
      {Array.from({ length: lines }, (_, i) => (
        <div key={i} className="skeleton-line" style={{ width: `${90 - i * 15}%` }} />
      ))}
    </div>
  );
}

export function Spinner({ label }: { label?: string }) {
  return <span className="spinner" role="progressbar" aria-label={label} />;
}

export function TextField({
  label,
  hint,
  error,
  id,
  ...rest
}: InputHTMLAttributes<HTMLInputElement> & { label: ReactNode; hint?: ReactNode; error?: ReactNode; id: string }) {
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <input id={id} aria-invalid={error ? true : undefined} aria-describedby={hint ? `${id}-hint` : undefined} {...rest} />
      {hint && (
        <p className="field-hint" id={`${id}-hint`}>
          {hint}
        </p>
      )}
      {error && (
        <p className="field-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

/** The frame of every page: its title, optional actions, then the content. */
export function PageFrame({
  title,
  description,
  actions,
  children,
}: {
  title: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className="page">
      <header className="page-header">
        <div>
          <h1 className="page-title">{title}</h1>
          {description && <p className="page-description">{description}</p>}
        </div>
        {actions && <div className="page-actions">{actions}</div>}
      </header>
      <div className="page-body">{children}</div>
    </div>
  );
}

/** The frame of the screens outside the shell (sign-in, set-up). */
export function OnboardingFrame({ children, wide = false }: { children: ReactNode; wide?: boolean }) {
  return (
    <main className={`onboarding${wide ? " onboarding-wide" : ""}`} data-velmoria-painted="">
      <div className="onboarding-brand" aria-hidden="true">
        <span className="brand-mark" /> Velmoria
      </div>
      <div className="onboarding-card">{children}</div>
    </main>
  );
}
