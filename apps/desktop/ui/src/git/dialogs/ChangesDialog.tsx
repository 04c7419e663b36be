// The changes dialog: each changed file's diff since the last commit, including or leaving
// files out, and throwing a file's changes away.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { DiffView } from "../diff/DiffView";
import { fileDiffStats } from "../diff/rows";
import { toGitError, type SyncProvider } from "../provider";
import { changeLabel, plural, splitPath } from "../panel/text";
import type { Change, FileDiff } from "../types";
import { useTrapFocus, type GitDialogHost } from "./common";
import "./dialogs.css";

export interface ChangesDialogProps {
  provider: SyncProvider;
  changes: readonly Change[];
  excluded: ReadonlySet<string>;
  initial: string;
  busy: boolean;
  host: Pick<GitDialogHost, "canOpen" | "openFile" | "discard">;
  onToggle(path: string, include: boolean): void;
  onClose(): void;
}

export const diffKey = (change: Change) => `${change.kind}:${change.oldPath ?? ""}:${change.path}`;
const isNew = (change: Change) => change.kind === "untracked" || change.kind === "added";

export function ChangesDialog({ provider, changes, excluded, initial, busy, host, onToggle, onClose }: ChangesDialogProps) {
  const version = provider.terms.version;
  const [selectedPath, setSelectedPath] = useState(initial);
  const [diffs, setDiffs] = useState<Map<string, FileDiff>>(new Map());
  const [errors, setErrors] = useState<Map<string, string>>(new Map());
  const [confirming, setConfirming] = useState(false);
  const [discarding, setDiscarding] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const asked = useRef(new Set<string>());
  const dialog = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const keepRef = useRef<HTMLButtonElement>(null);
  useTrapFocus(dialog);

  const found = changes.findIndex((change) => change.path === selectedPath);
  const index = found < 0 ? 0 : found;
  const selected: Change | null = changes[index] ?? null;
  const key = selected ? diffKey(selected) : null;
  const diff = key ? diffs.get(key) ?? null : null;
  const error = key ? errors.get(key) ?? null : null;

  useEffect(() => list.current?.focus(), []);
  useEffect(() => {
    if (changes.length === 0) onClose();
  }, [changes.length, onClose]);
  useEffect(() => {
    if (!selected || !key || asked.current.has(key)) return;
    asked.current.add(key);
    provider.diff(selected).then(
      (answer) => setDiffs((known) => new Map(known).set(key, answer)),
      (reason) => setErrors((known) => new Map(known).set(key, toGitError(reason).message)),
    );
  }, [provider, selected, key]);
  useEffect(() => {
    if (confirming) keepRef.current?.focus();
  }, [confirming]);
  useEffect(() => {
    document.getElementById(`change-row-${index}`)?.scrollIntoView?.({ block: "nearest" });
  }, [index]);

  const select = (at: number) => {
    if (changes.length === 0) return;
    const next = Math.max(0, Math.min(changes.length - 1, at));
    setSelectedPath(changes[next]!.path);
    setConfirming(false);
    setActionError(null);
  };

  const onListKey = (event: KeyboardEvent) => {
    const last = changes.length - 1;
    let next: number | null = null;
    if (event.key === "ArrowDown") next = index + 1;
    else if (event.key === "ArrowUp") next = index - 1;
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = last;
    else if (event.key === " " && selected) {
      event.preventDefault();
      onToggle(selected.path, excluded.has(selected.path));
      return;
    }
    if (next === null) return;
    event.preventDefault();
    select(next);
  };

  const confirm = async () => {
    if (!selected || discarding) return;
    const change = selected;
    const count = changes.length;
    setDiscarding(true);
    setActionError(null);
    try {
      if (await host.discard(change)) {
        setConfirming(false);
        asked.current.delete(diffKey(change));
        setDiffs((known) => {
          const next = new Map(known);
          next.delete(diffKey(change));
          return next;
        });
        if (count <= 1) onClose();
      }
    } catch (reason) {
      setActionError(toGitError(reason).message);
    } finally {
      setDiscarding(false);
    }
  };

  const stats = diff ? fileDiffStats(diff) : null;
  const name = selected ? splitPath(selected.path).name : "";
  let summary = "";
  if (selected?.kind === "renamed" && selected.oldPath) summary += `Renamed from ${selected.oldPath}.`;
  if (selected?.kind === "conflicted") summary += `${summary ? " " : ""}Both versions are in the file between conflict markers.`;
  else if (stats && (stats.added > 0 || stats.removed > 0)) {
    const parts = [stats.added > 0 ? `${plural(stats.added, "line")} added` : "", stats.removed > 0 ? `${plural(stats.removed, "line")} removed` : ""].filter(Boolean);
    summary += `${summary ? " " : ""}${parts.join(", ")}.`;
  }
  const hasHunks = diff !== null && diff.hunks.length > 0;

  return (
    <div className="git-layer">
      <button type="button" className="git-scrim" tabIndex={-1} aria-label="Close changes" onClick={onClose} />
      <div
        ref={dialog}
        className="git-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="changes-title"
        onKeyDown={(event) => {
          if (event.key !== "Escape") return;
          event.preventDefault();
          event.stopPropagation();
          if (confirming) setConfirming(false);
          else onClose();
        }}
      >
        <div className="git-side">
          <h2 id="changes-title">Changes</h2>
          <div className="git-muted">Since the last {version}</div>
          <div
            ref={list}
            className="git-list"
            role="listbox"
            aria-label="Changed files"
            tabIndex={0}
            aria-activedescendant={selected ? `change-row-${index}` : undefined}
            onKeyDown={onListKey}
          >
            {changes.map((change, at) => {
              const parts = splitPath(change.path);
              return (
                <div
                  key={change.path}
                  id={`change-row-${at}`}
                  className="git-row"
                  role="option"
                  aria-selected={at === index}
                  title={change.path}
                  onPointerDown={(event) => {
                    if ((event.target as HTMLElement).tagName === "INPUT") return;
                    event.preventDefault();
                    select(at);
                    list.current?.focus();
                  }}
                >
                  <input
                    type="checkbox"
                    tabIndex={-1}
                    checked={!excluded.has(change.path)}
                    aria-label={`Include ${change.path} in the next ${version}`}
                    onChange={(event) => onToggle(change.path, event.target.checked)}
                  />
                  <span className="git-row-name">
                    {parts.name}
                    {parts.folder ? <span className="git-row-folder">{parts.folder}</span> : null}
                  </span>
                  <span className="git-tag">{changeLabel(change.kind)}</span>
                </div>
              );
            })}
          </div>
          <div className="git-muted">Space includes or leaves out the selected file.</div>
        </div>
        <div className="git-main">
          <div className="git-head">
            <div className="git-head-text">
              <div className="git-title" title={selected?.path}>
                {name}
              </div>
              <div className="git-muted" aria-live="polite">
                {summary}
              </div>
            </div>
            <button type="button" className="git-close" aria-label="Close" title="Close" onClick={onClose}>
              ×
            </button>
          </div>
          <DiffView
            diff={diff}
            error={error}
            label={`Changes in ${selected?.path ?? "this file"} since the last ${version}`}
            empty="Only the file's permissions or line endings changed."
          />
          {confirming && selected ? (
            <div className="git-footer">
              <div className="git-footer-text">
                {isNew(selected) ? `Move ${name} to the Trash?` : `Throw away your changes to ${name}?`} A copy stays in Vask's file history.
              </div>
              <button ref={keepRef} type="button" disabled={discarding} onClick={() => setConfirming(false)}>
                Keep changes
              </button>
              <button type="button" className="primary git-danger" disabled={discarding || busy} onClick={() => void confirm()}>
                {isNew(selected) ? "Move to Trash" : "Discard changes"}
              </button>
            </div>
          ) : (
            <div className="git-footer">
              <div className="git-footer-text">
                {actionError ? (
                  <span className="git-error" role="alert">
                    {actionError}
                  </span>
                ) : hasHunks ? (
                  <span className="git-muted">
                    <span className="git-removed">−</span> last {version} <span className="git-added">+</span> now
                  </span>
                ) : null}
              </div>
              <button type="button" disabled={!selected || busy || selected.kind === "conflicted"} onClick={() => setConfirming(true)}>
                Discard...
              </button>
              {selected && selected.kind !== "deleted" && host.canOpen(selected.path) ? (
                <button
                  type="button"
                  onClick={() => {
                    host.openFile(selected.path);
                    onClose();
                  }}
                >
                  Open in editor
                </button>
              ) : null}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
