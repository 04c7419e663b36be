// "Save project as template": a name and a description, then the store's answer.
import { useEffect, useRef, useState } from "react";
import { failureText } from "../bridge";
import { trapFocus } from "../widgets/trapFocus";

export interface SaveTemplateDialogProps {
  projectName: string;
  onSave(name: string, description: string): Promise<unknown>;
  onClose(): void;
}

export function SaveTemplateDialog({ projectName, onSave, onClose }: SaveTemplateDialogProps) {
  const [name, setName] = useState(projectName);
  const [description, setDescription] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState<string | null>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const done = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    nameField.current?.select();
    const trap = dialog.current ? trapFocus(dialog.current) : null;
    return () => trap?.destroy();
  }, []);
  useEffect(() => {
    if (saved !== null) done.current?.focus();
  }, [saved]);

  const save = async () => {
    if (busy || name.trim() === "" || saved !== null) return;
    setBusy(true);
    setError(null);
    try {
      await onSave(name.trim(), description.trim());
      setSaved(name.trim());
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="vask-scrim" onClick={(event) => event.target === event.currentTarget && onClose()}>
      <div
        ref={dialog}
        className="vask-dialog save-template-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="save-template-title"
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            onClose();
          } else if (event.key === "Enter" && saved === null && !(event.target instanceof HTMLButtonElement)) {
            event.preventDefault();
            void save();
          }
        }}
      >
        <h2 id="save-template-title">Save project as template</h2>
        {saved !== null ? (
          <>
            <p>"{saved}" is saved. Pick it under Your templates when you create a new project.</p>
            <div className="vask-dialog-buttons">
              <button ref={done} type="button" className="primary" onClick={onClose}>
                Done
              </button>
            </div>
          </>
        ) : (
          <>
            <p>Vask copies the project's sources, images and bibliography. Build files and the .vask folder are left out.</p>
            <label className="save-template-field">
              Name
              <input ref={nameField} value={name} onChange={(event) => setName(event.target.value)} />
            </label>
            <label className="save-template-field">
              Description
              <input placeholder="Optional" value={description} onChange={(event) => setDescription(event.target.value)} />
            </label>
            {error ? (
              <p className="vask-dialog-error" role="alert">
                {error}
              </p>
            ) : null}
            <div className="vask-dialog-buttons">
              <button type="button" onClick={onClose}>
                Cancel
              </button>
              <button type="button" className="primary" disabled={busy || name.trim() === ""} onClick={() => void save()}>
                {busy ? "Saving..." : "Save template"}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
