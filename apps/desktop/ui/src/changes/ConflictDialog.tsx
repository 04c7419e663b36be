// Asks what to do with a file that another program changed while it had unsaved edits.
import { useEffect, useRef, useState } from "react";
import { failureText } from "../bridge";
import { trapFocus } from "../widgets/trapFocus";
import "./changes.css";

export const CONFLICT_TEXT =
  "Another app changed this file after Vask last saved it, so Vask didn't save over it. Whichever version you choose, the other one stays in the file's history.";

interface Props {
  path: string;
  onKeep(): Promise<unknown>;
  onReload(): Promise<unknown>;
  onLater(): void;
}

export function ConflictDialog({ path, onKeep, onReload, onLater }: Props) {
  const dialog = useRef<HTMLDivElement>(null);
  const keep = useRef<HTMLButtonElement>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    keep.current?.focus();
    const trap = dialog.current ? trapFocus(dialog.current) : null;
    return () => trap?.destroy();
  }, [path]);

  useEffect(() => setError(null), [path]);

  const run = async (answer: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await answer();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="vask-scrim">
      <div
        ref={dialog}
        className="vask-dialog conflict-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="conflict-title"
        aria-describedby="conflict-text"
        tabIndex={-1}
        onKeyDown={(event) => {
          if (event.key !== "Escape") return;
          event.preventDefault();
          event.stopPropagation();
          if (!busy) onLater();
        }}
      >
        <h2 id="conflict-title">{path} changed on disk</h2>
        <p id="conflict-text">{CONFLICT_TEXT}</p>
        {error ? (
          <p className="vask-dialog-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="vask-dialog-buttons">
          <button type="button" className="link-button" disabled={busy} onClick={onLater}>
            Decide later
          </button>
          <span className="vask-dialog-gap" />
          <button type="button" disabled={busy} onClick={() => void run(onReload)}>
            Use the version on disk
          </button>
          <button ref={keep} type="button" className="primary" disabled={busy} onClick={() => void run(onKeep)}>
            Keep Vask's version
          </button>
        </div>
      </div>
    </div>
  );
}
