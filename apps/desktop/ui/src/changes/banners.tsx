// Status lines of the editor column: an open file that vanished from disk, and a save that
// failed.
import { useState } from "react";
import type { SaveError } from "../session";
import { lastComponent } from "../tree/paths";
import "./changes.css";

interface MissingProps {
  path: string;
  canClose: boolean;
  onKeep(): void;
  onClose(): void;
}

export function MissingFileBanner({ path, canClose, onKeep, onClose }: MissingProps) {
  const name = lastComponent(path);
  return (
    <div className="frame-banner status-banner" role="status">
      <span title={path}>{name} was moved or deleted outside Vask.</span>
      <button type="button" title={`Save ${path} again from the text open in Vask`} onClick={onKeep}>
        Keep
      </button>
      {canClose ? (
        <button type="button" title={`Close ${name} without saving it`} onClick={onClose}>
          Close
        </button>
      ) : null}
    </div>
  );
}

export function saveFailureDetail(failure: SaveError): string {
  const prefix = `${failure.path}: `;
  const index = failure.message.indexOf(prefix);
  const message = index < 0 ? failure.message : failure.message.slice(0, index) + failure.message.slice(index + prefix.length);
  return `${message}. Your changes are still here, and Vask tries again when you edit.`;
}

interface SaveFailedProps {
  failure: SaveError;
  onRetry(): Promise<unknown>;
}

export function SaveFailedBanner({ failure, onRetry }: SaveFailedProps) {
  const [saving, setSaving] = useState(false);
  return (
    <div className="frame-banner status-banner save-failed" role="alert">
      <span className="status-banner-body">
        <strong title={failure.message}>Couldn't save {failure.path}</strong>
        <span className="status-banner-detail">{saveFailureDetail(failure)}</span>
      </span>
      <button
        type="button"
        disabled={saving}
        onClick={() => {
          setSaving(true);
          onRetry()
            .catch(() => undefined)
            .finally(() => setSaving(false));
        }}
      >
        {saving ? "Saving..." : "Try again"}
      </button>
    </div>
  );
}
