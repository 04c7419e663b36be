// The small update prompt in the window's bottom right corner: what the update checker is
// doing, with the buttons that move it on. "You're up to date" leaves by itself after 6 s
// unless the pointer or the focus rests on it.
import { useEffect, useRef } from "react";
import { FAILURE_TITLES } from "./messages";
import type { UpdateView } from "./UpdateChecker";
import "./updates.css";

export const CURRENT_TIMEOUT_MS = 6000;

interface Props {
  view: UpdateView;
  faded: boolean;
  onInstall: () => void;
  onRetry: () => void;
  onDismiss: (focusWasInside: boolean) => void;
}

function megabytes(bytes: number): string {
  return (bytes / 1_000_000).toFixed(1);
}

function title(view: UpdateView): string {
  switch (view.kind) {
    case "checking":
      return "Checking for updates...";
    case "available":
      return `Vask ${view.version} is available`;
    case "downloading":
      return `Downloading Vask ${view.version}...`;
    case "installing":
      return `Installing Vask ${view.version}...`;
    case "restart":
      return `Vask ${view.version} is ready`;
    case "current":
      return "You're up to date";
    case "failed":
      return FAILURE_TITLES[view.stage];
  }
}

function Progress({ received, total }: { received: number | null; total: number | null }) {
  const value = received !== null && total !== null && total > 0 ? Math.round(100 * Math.min(1, Math.max(0, received / total))) : null;
  return (
    <div
      className="update-progress"
      role="progressbar"
      aria-label="Update download"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={value ?? undefined}
      data-moving={value === null ? "" : undefined}
    >
      <div className="update-progress-fill" style={value === null ? undefined : { width: `${value}%` }} />
    </div>
  );
}

function Detail({ view }: { view: UpdateView }) {
  switch (view.kind) {
    case "available": {
      const { lines, more } = view.notes;
      return (
        <>
          <p className="update-detail">You have {view.current}.</p>
          {lines.length > 0 ? (
            <div className="update-notes">
              <p className="update-notes-title">What's new</p>
              <ul>
                {lines.map((line, i) => (
                  <li key={i}>{line}</li>
                ))}
              </ul>
              {more > 0 ? <p className="update-detail">And {more} more {more === 1 ? "change" : "changes"}.</p> : null}
            </div>
          ) : null}
        </>
      );
    }
    case "downloading": {
      const shown = view.total === null ? view.received : Math.min(view.received, view.total);
      return (
        <>
          <Progress received={view.received} total={view.total} />
          <p className="update-detail">
            {view.total === null ? `${megabytes(shown)} MB` : `${megabytes(shown)} of ${megabytes(view.total)} MB`}
          </p>
        </>
      );
    }
    case "installing":
      return (
        <>
          <p className="update-detail">Vask restarts when it's done.</p>
          <Progress received={null} total={null} />
        </>
      );
    case "restart":
      return <p className="update-detail">Restart Vask to finish the update.</p>;
    case "current":
      return <p className="update-detail">Vask {view.version} is the latest version.</p>;
    case "failed":
      return <p className="update-detail">{view.message}</p>;
    default:
      return null;
  }
}

export function UpdatePrompt({ view, faded, onInstall, onRetry, onDismiss }: Props) {
  const root = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const dismissRef = useRef(onDismiss);
  dismissRef.current = onDismiss;
  const focusInside = () => !!root.current && root.current.contains(document.activeElement);
  const dismiss = () => onDismiss(focusInside());
  const selfClosing = view.kind === "current";

  const stop = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const start = () => {
    stop();
    if (selfClosing) timer.current = setTimeout(() => dismissRef.current(focusInside()), CURRENT_TIMEOUT_MS);
  };
  useEffect(() => {
    start();
    return stop;
  }, [view.kind, selfClosing]);

  const busy = view.kind === "downloading" || view.kind === "installing";
  return (
    <div
      ref={root}
      className="update-prompt"
      role="group"
      aria-label="Software update"
      data-faded={faded ? "" : undefined}
      onPointerEnter={stop}
      onPointerLeave={start}
      onFocus={stop}
      onBlur={(event) => {
        if (!root.current?.contains(event.relatedTarget as Node | null)) start();
      }}
    >
      <div className="update-body" aria-live="polite">
        <p className="update-title">{title(view)}</p>
        <Detail view={view} />
      </div>
      {view.kind === "available" || view.kind === "restart" ? (
        <div className="update-buttons">
          <button type="button" onClick={dismiss}>
            Later
          </button>
          <button type="button" className="update-primary" onClick={onInstall}>
            {view.kind === "available" ? "Install and restart" : "Restart"}
          </button>
        </div>
      ) : null}
      {view.kind === "failed" ? (
        <div className="update-buttons">
          <button type="button" className="update-primary" onClick={onRetry}>
            Try again
          </button>
        </div>
      ) : null}
      {busy ? null : (
        <button type="button" className="update-dismiss" aria-label="Dismiss" onClick={dismiss}>
          ×
        </button>
      )}
    </div>
  );
}
