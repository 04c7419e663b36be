// The Pandoc download dialog: says which Pandoc Vask uses, or downloads the pinned release
// with a progress bar, a cancel and the outcome in the native side's own words.
//
//   loading ─▶ ready ─Download─▶ downloading ─done≥total─▶ unpacking ─▶ done
//      │         ▲                    │                         │
//      ├─▶ done  └──── cancelled ─────┴────── failure ──▶ error ┘ (Retry ▶ downloading)
//      └─▶ error
import { useEffect, useRef, useState } from "react";
import { failureText, type DownloadProgress, type PandocStatus } from "../bridge";
import { trapFocus } from "../widgets/trapFocus";
import { PANDOC_RELEASES, PANDOC_SITE, pandocClient, type PandocClient } from "./PandocClient";
import "./convert.css";

export type PandocPhase = "loading" | "ready" | "downloading" | "unpacking" | "done" | "error";

export interface PandocDialogProps {
  onClose(): void;
  onInstalled?(status: PandocStatus): void;
  client?: PandocClient;
}

const LEDE = "Pandoc fills in Pandoc templates and converts documents to and from Word, Markdown, HTML and EPUB.";

const megabytes = (bytes: number) => bytes / 1_000_000;

export function PandocDialog({ onClose, onInstalled, client = pandocClient }: PandocDialogProps) {
  const [phase, setPhase] = useState<PandocPhase>("loading");
  const [status, setStatus] = useState<PandocStatus | null>(null);
  const [progress, setProgress] = useState<DownloadProgress>({ done: 0, total: 0 });
  const [error, setError] = useState<string | null>(null);
  const [cancelledNote, setCancelledNote] = useState(false);
  const primary = useRef<HTMLButtonElement>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const busyRef = useRef(false);
  const alive = useRef(true);

  const busy = phase === "downloading" || phase === "unpacking";
  busyRef.current = busy;

  useEffect(() => {
    alive.current = true;
    client
      .status()
      .then((answer) => {
        if (!alive.current) return;
        setStatus(answer);
        setPhase(answer.installed ? "done" : "ready");
      })
      .catch((failure: unknown) => {
        if (!alive.current) return;
        setError(failureText(failure));
        setPhase("error");
      });
    return () => {
      alive.current = false;
      // Closing while the download runs stops it.
      if (busyRef.current) void client.cancel().catch(() => undefined);
    };
  }, [client]);

  useEffect(() => {
    if (phase !== "downloading" && phase !== "unpacking") primary.current?.focus();
  }, [phase]);

  useEffect(() => {
    const trap = dialog.current ? trapFocus(dialog.current) : null;
    return () => trap?.destroy();
  }, []);

  const version = status?.version ?? "3.12.1";
  const total = progress.total || status?.downloadBytes || 0;
  const fraction = total > 0 ? Math.min(progress.done / total, 1) : 0;
  const unavailable = status !== null && status.downloadBytes === null && status.installed === null;

  const download = () => {
    if (busy || unavailable || phase === "loading") return;
    setPhase("downloading");
    setError(null);
    setCancelledNote(false);
    setProgress({ done: 0, total: status?.downloadBytes ?? 0 });
    client
      .install((payload) => {
        if (!alive.current) return;
        setProgress(payload);
        if (payload.total > 0 && payload.done >= payload.total) setPhase((p) => (p === "downloading" ? "unpacking" : p));
      })
      .then((answer) => {
        if (!alive.current) return;
        if (answer === null) {
          setCancelledNote(true);
          setPhase("ready");
          return;
        }
        setStatus(answer);
        setPhase("done");
        onInstalled?.(answer);
      })
      .catch((failure: unknown) => {
        if (!alive.current) return;
        setError(failureText(failure));
        setPhase("error");
      });
  };

  const secondary = () => {
    if (busy) void client.cancel().catch(() => undefined);
    else onClose();
  };

  const installed = phase === "done" ? status?.installed ?? null : null;
  return (
    <div className="vask-scrim pandoc-scrim" onClick={(event) => event.target === event.currentTarget && !busy && onClose()}>
      <div
        ref={dialog}
        className="vask-dialog pandoc-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="pandoc-install-title"
        aria-describedby="pandoc-install-lede"
        tabIndex={-1}
        onKeyDown={(event) => {
          if (event.key !== "Escape") return;
          event.preventDefault();
          event.stopPropagation();
          secondary();
        }}
      >
        {installed ? (
          <>
            <h2 id="pandoc-install-title">Pandoc is ready</h2>
            <p id="pandoc-install-lede">
              {installed.origin === "vask"
                ? `Pandoc ${installed.version} is installed in Vask's own folder. Vask uses it for Pandoc templates, imports and exports. You can remove it in Settings, under Building.`
                : `Vask uses the Pandoc ${installed.version} already installed at ${installed.path}, so there's nothing to download.`}
            </p>
            <div className="vask-dialog-buttons">
              <button ref={primary} type="button" className="primary" onClick={onClose}>
                Done
              </button>
            </div>
          </>
        ) : (
          <>
            <h2 id="pandoc-install-title">Download Pandoc</h2>
            <p id="pandoc-install-lede">
              {unavailable
                ? `${LEDE} Vask has no Pandoc download for this computer. Install Pandoc 3 from ${PANDOC_SITE} and Vask finds it.`
                : `${LEDE} Vask downloads Pandoc ${version} from GitHub${
                    typeof status?.downloadBytes === "number" ? ` (about ${Math.round(megabytes(status.downloadBytes))} MB)` : ""
                  } and keeps it in its own folder.`}
            </p>
            {unavailable ? null : (
              <dl className="pandoc-facts">
                <dt>From</dt>
                <dd>
                  {PANDOC_RELEASES}, release {version}
                </dd>
                <dt>Check</dt>
                <dd>Verified against its published SHA-256 checksum before install</dd>
                <dt>Licence</dt>
                <dd>GPL, free software. The licence text is kept next to it.</dd>
              </dl>
            )}
            {busy ? (
              <div className="pandoc-progress">
                <div
                  className={`pandoc-track${phase === "unpacking" ? " indeterminate" : ""}`}
                  role="progressbar"
                  aria-label="Pandoc download"
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={phase === "unpacking" ? undefined : Math.round(fraction * 100)}
                >
                  <div className="pandoc-bar" style={phase === "unpacking" ? undefined : { transform: `scaleX(${fraction})` }} />
                </div>
                {phase === "unpacking" ? (
                  <div className="pandoc-progress-line">Checking and unpacking...</div>
                ) : (
                  <div className="pandoc-progress-line">
                    <span>Downloading...</span>
                    <span className="pandoc-megabytes">
                      {megabytes(progress.done).toFixed(1)} of {megabytes(total).toFixed(1)} MB
                    </span>
                  </div>
                )}
              </div>
            ) : phase === "error" && error ? (
              <p className="vask-dialog-error" role="alert">
                {error}
              </p>
            ) : cancelledNote ? (
              <p className="pandoc-note">Download cancelled. Vask kept nothing from it.</p>
            ) : null}
            <div className="vask-dialog-buttons">
              {busy ? (
                <button type="button" onClick={secondary}>
                  Cancel download
                </button>
              ) : (
                <>
                  <button type="button" onClick={secondary}>
                    {unavailable ? "Close" : "Cancel"}
                  </button>
                  {unavailable ? null : (
                    <button ref={primary} type="button" className="primary" disabled={phase === "loading"} onClick={download}>
                      {phase === "error" ? "Retry" : "Download"}
                    </button>
                  )}
                </>
              )}
            </div>
          </>
        )}
      </div>
    </div>
  );
}
