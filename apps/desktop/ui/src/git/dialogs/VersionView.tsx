// One commit of the history: its files with their diffs, and putting a file back as it was.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { DiffView } from "../diff/DiffView";
import { fileDiffStats, isDeletionDiff } from "../diff/rows";
import { toGitError, type SyncProvider } from "../provider";
import { plural, splitPath } from "../panel/text";
import type { FileDiff, GitCommit } from "../types";
import { capitalized, dateTimeLabel, fileCountLabel, useTrapFocus, type GitDialogHost } from "./common";
import "./dialogs.css";

export interface VersionViewProps {
  provider: SyncProvider;
  commit: GitCommit;
  focus: string | null;
  currentPath: string | null;
  host: Pick<GitDialogHost, "restore">;
  onClose(): void;
}

export function restoreTarget(commit: GitCommit, selected: number, focus: string | null, currentPath: string | null): string | null {
  const file = commit.files[selected];
  if (!file) return null;
  if (focus !== null && currentPath !== null && commit.files.length === 1) return currentPath;
  return file.path;
}

export function VersionView({ provider, commit, focus, currentPath, host, onClose }: VersionViewProps) {
  const version = provider.terms.version;
  const [selected, setSelected] = useState(() => {
    const at = focus === null ? -1 : commit.files.findIndex((file) => file.path === focus || file.oldPath === focus);
    return at < 0 ? 0 : at;
  });
  const [diffs, setDiffs] = useState<Map<string, FileDiff>>(new Map());
  const [errors, setErrors] = useState<Map<string, string>>(new Map());
  const [restoring, setRestoring] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const [now] = useState(() => Date.now());
  const asked = useRef(new Set<string>());
  const dialog = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  useTrapFocus(dialog);

  const file = commit.files[selected] ?? null;
  const diff = file ? diffs.get(file.path) ?? null : null;
  const error = file ? errors.get(file.path) ?? null : null;
  const deleted = diff !== null && isDeletionDiff(diff);
  const target = restoreTarget(commit, selected, focus, currentPath);
  const merge = commit.parents.length > 1;

  useEffect(() => list.current?.focus(), []);
  useEffect(() => {
    if (!file || asked.current.has(file.path)) return;
    const path = file.path;
    asked.current.add(path);
    provider.versionDiff(commit.id, path, file.oldPath).then(
      (answer) => setDiffs((known) => new Map(known).set(path, answer)),
      (reason) => setErrors((known) => new Map(known).set(path, toGitError(reason).message)),
    );
  }, [provider, commit.id, file]);
  useEffect(() => {
    document.getElementById(`commit-file-${selected}`)?.scrollIntoView?.({ block: "nearest" });
  }, [selected]);

  const select = (at: number) => {
    if (commit.files.length === 0) return;
    setSelected(Math.max(0, Math.min(commit.files.length - 1, at)));
    setActionError(null);
  };
  const onListKey = (event: KeyboardEvent) => {
    const next =
      event.key === "ArrowDown" ? selected + 1 : event.key === "ArrowUp" ? selected - 1 : event.key === "Home" ? 0 : event.key === "End" ? commit.files.length - 1 : null;
    if (next === null) return;
    event.preventDefault();
    select(next);
  };

  const restore = async () => {
    if (!file || target === null || restoring) return;
    setRestoring(true);
    setActionError(null);
    let close = false;
    try {
      const message = await host.restore(commit, file, target, deleted);
      if (message) setActionError(message);
      else close = true;
    } catch (reason) {
      setActionError(toGitError(reason).message);
    } finally {
      setRestoring(false);
    }
    if (close) onClose();
  };

  const stats = diff ? fileDiffStats(diff) : null;
  const summary: ReactNode[] = [];
  if (file?.oldPath) summary.push(`Renamed from ${file.oldPath}. `);
  if (deleted) summary.push(`This ${version} deleted the file.`);
  else if (stats && (stats.added > 0 || stats.removed > 0)) {
    if (stats.added > 0)
      summary.push(
        <span key="a" className="git-added">
          {plural(stats.added, "line")} added
        </span>,
      );
    if (stats.added > 0 && stats.removed > 0) summary.push(", ");
    if (stats.removed > 0)
      summary.push(
        <span key="r" className="git-removed">
          {plural(stats.removed, "line")} removed
        </span>,
      );
    summary.push(` in this ${version}.`);
  }

  return (
    <div className="git-layer">
      <button type="button" className="git-scrim" tabIndex={-1} aria-label="Close version" onClick={onClose} />
      <div
        ref={dialog}
        className="git-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="version-title"
        onKeyDown={(event) => {
          if (event.key !== "Escape") return;
          event.preventDefault();
          event.stopPropagation();
          onClose();
        }}
      >
        <div className="git-side">
          <h2 id="version-title">{commit.summary || "No description"}</h2>
          <div className="git-muted">
            {commit.author}, {dateTimeLabel(commit.time, now)}
          </div>
          <div className="git-muted" title={commit.id}>
            {capitalized(version)} {commit.short}
            {merge ? ", a merge" : ""}
          </div>
          <div
            ref={list}
            className="git-list"
            role="listbox"
            aria-label={`Files in this ${version}`}
            tabIndex={0}
            aria-activedescendant={file ? `commit-file-${selected}` : undefined}
            onKeyDown={onListKey}
          >
            {commit.files.length === 0 ? <p className="git-muted">This {version} didn't change any files in this project.</p> : null}
            {commit.files.map((entry, at) => {
              const parts = splitPath(entry.path);
              return (
                <div
                  key={entry.path}
                  id={`commit-file-${at}`}
                  className="git-row"
                  role="option"
                  aria-selected={at === selected}
                  title={entry.path}
                  onPointerDown={(event) => {
                    event.preventDefault();
                    select(at);
                    list.current?.focus();
                  }}
                >
                  <span className="git-row-name">
                    {parts.name}
                    {parts.folder ? <span className="git-row-folder">{parts.folder}</span> : null}
                  </span>
                  <span className="git-tag">{fileCountLabel(entry)}</span>
                </div>
              );
            })}
          </div>
        </div>
        <div className="git-main">
          <div className="git-head">
            <div className="git-head-text">
              <div className="git-title" title={file?.path}>
                {file ? splitPath(file.path).name : "No file"}
              </div>
              <div className="git-muted" aria-live="polite" data-testid="version-summary">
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
            label={`Changes to ${file?.path ?? "this file"} in this ${version}`}
            empty={`The file's content didn't change in this ${version}.`}
          />
          <div className="git-footer">
            <div className="git-footer-text">
              {actionError ? (
                <span className="git-error" role="alert">
                  {actionError}
                </span>
              ) : file && target !== null ? (
                <span className="git-muted">
                  {deleted ? "Brings back the file as it was just before it was deleted." : `Puts this version into ${target}. You can undo it in the editor.`}
                </span>
              ) : null}
            </div>
            <button type="button" className="primary" disabled={!file || target === null || restoring} onClick={() => void restore()}>
              {deleted ? "Restore the deleted file" : "Restore this file from this version"}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
